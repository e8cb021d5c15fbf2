#include "pack/BootPack.h"

#include <charconv>
#include <stdexcept>

#include "Boot/BootUtil.h"
#include "Boot/CdnLayout.h"
#include "Boot/OffsetEncryption.h"
#include "engine/assets/FileNames.h"
#include "engine/text/AtomicFile.h"

namespace ostrin::pack {
namespace fs = std::filesystem;
using Ostrin::RunTime::Boot::BootUtil;
using Ostrin::RunTime::Boot::CdnLayout;
using Ostrin::RunTime::Boot::VersionInfo;

namespace {

[[noreturn]] void Refuse(const std::string& what) { throw std::invalid_argument(what); }

void CheckJob(const BootPackJob& job) {
    const VersionInfo& r = job.record;
    if (r.milestoneCode < 0 || r.releaseCode < 0 || r.debugCode < 0) {
        Refuse("the code version must not be negative, not " + r.codeVersionStr1());
    }
    if (r.resCode < 0) Refuse("the resource code must not be negative, not " + std::to_string(r.resCode));
    if (job.branch != "Release" && job.branch != "Debug") Refuse("the branch must be Release or Debug");
    if (!job.resFlag.empty() && !engine::assets::IsSafeFileName(job.resFlag)) {
        Refuse("the resource flag must be a plain name (letters, digits, '.', '_', '-')");
    }
}

}  // namespace

void ParseCodeVersion(std::string_view text, VersionInfo& record) {
    std::int32_t* parts[] = {&record.milestoneCode, &record.releaseCode, &record.debugCode};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        // Digits only: from_chars would take a sign.
        const bool digit = at != end && *at >= '0' && *at <= '9';
        auto [next, ec] = std::from_chars(at, end, *parts[i]);
        if (!digit || ec != std::errc()) Refuse("the code version must be m.r.d of whole numbers of 0 or more");
        at = next;
        if (i < 2) {
            if (at == end || *at != '.') Refuse("the code version must be m.r.d of whole numbers of 0 or more");
            ++at;
        }
    }
    if (at != end) Refuse("the code version must be m.r.d of whole numbers of 0 or more");
}

fs::path PackageFolder(const BootPackJob& job) {
    return job.cdn / CdnLayout::AssetsPath(job.resFlag, job.branch, job.record.codeVersionStr1());
}

engine::assets::PackRequest PackRequestFor(const BootPackJob& job) {
    CheckJob(job);
    engine::assets::PackRequest request;
    request.assetFolder = job.assets;
    request.description = engine::assets::PackDescription::FromJson(job.description);
    request.outputFolder = PackageFolder(job);
    request.packageVersion = job.record.resVersionStr1();
    request.writer = std::make_shared<Ostrin::RunTime::Boot::OffsetEncryption>();
    request.transformCodeFile = [](std::span<std::uint8_t> bytes) { BootUtil::EncryptBytesArray(bytes); };
    return request;
}

engine::assets::PackReport Pack(const BootPackJob& job) {
    const auto report = engine::assets::BuildPackage(PackRequestFor(job));
    engine::WriteFileAtomically(job.cdn / CdnLayout::VersionRecordPath(job.resFlag, job.branch), job.record.ToJson());
    return report;
}

}  // namespace ostrin::pack
