/*
 * Packs a job into the CDN tree in a fixed order: check the job, compare it with what the tree
 * publishes, build the package, then write the version record. Pack drives this, getting its
 * request from PackRequestFor, which runs CheckJob before a path is formed from the flag and
 * branch. CheckAgainstPublished reads both the record and the package folder's version file,
 * because a run can stop after the first write and leave them apart. Refusals go through Refuse as
 * a PackError naming the option or file concerned.
 */
#include "pack/BootPack.h"

#include <array>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "Boot/BootUtil.h"
#include "Boot/CdnLayout.h"
#include "Boot/OffsetEncryption.h"
#include "engine/assets/FileNames.h"
#include "engine/assets/PackageFileNames.h"
#include "engine/core/FileIo.h"
#include "engine/text/AtomicFile.h"

namespace ostrin::pack {
namespace fs = std::filesystem;
using Ostrin::RunTime::Boot::BootUtil;
using Ostrin::RunTime::Boot::CdnLayout;
using Ostrin::RunTime::Boot::VersionInfo;

namespace {

using engine::assets::PackError;

// [[noreturn]] lets a function such as PublishedRecord end in a refusal without a return value
// after it.
[[noreturn]] void Refuse(const std::string& option, const std::string& reason) { throw PackError(option, reason); }

void CheckJob(const BootPackJob& job) {
    const VersionInfo& r = job.record;
    if (r.milestoneCode < 0 || r.releaseCode < 0 || r.debugCode < 0) {
        Refuse("--code-version", "the code version must not be negative, not " + r.codeVersionStr1());
    }
    if (r.resCode < 0) Refuse("--res-code", "the resource code must not be negative, not " + std::to_string(r.resCode));
    if (job.branch != "Release" && job.branch != "Debug") Refuse("--branch", "the branch must be Release or Debug");
    if (!job.resFlag.empty() && !engine::assets::IsSafeFileName(job.resFlag)) {
        Refuse("--res-flag", "the resource flag must be a plain name (letters, digits, '.', '_', '-')");
    }
}

// The four parts of a package version, for ordering.
using VersionParts = std::array<std::int64_t, 4>;

VersionParts PartsOf(const VersionInfo& r) { return {r.milestoneCode, r.releaseCode, r.debugCode, r.resCode}; }

std::string HowToPublish(const BootPackJob& job) {
    return "; to publish a change, pack it as a new version: --res-code " + std::to_string(job.record.resCode + 1) +
           " (or a higher code version)";
}

// The version record the tree publishes now, if any.
std::optional<VersionInfo> PublishedRecord(const fs::path& path) {
    // A record that can't be read counts as nothing published, while one that reads but doesn't
    // parse is refused below, since ignoring it would switch off the check against going
    // backwards.
    const auto text = engine::TryReadFileText(path);
    if (!text) return std::nullopt;
    try {
        return VersionInfo::FromJson(*text);
    } catch (const std::exception& e) {
        Refuse(path.string(), std::string("not a version record (") + e.what() + "); move it away to publish anew");
    }
}

// Refuses a version below the published one, and the published version with another record.
void CheckAgainstPublished(const BootPackJob& job, const std::string& package, const fs::path& recordPath) {
    const auto published = PublishedRecord(recordPath);
    if (published) {
        if (PartsOf(job.record) < PartsOf(*published)) {
            Refuse(recordPath.string(), "publishes " + published->resVersionStr1() + "; " + job.record.resVersionStr1() +
                                            " would go backwards (pack a version above it)");
        }
        // Both sides are compared as ToJson output, so a published file that differs only in
        // layout is no conflict.
        if (PartsOf(job.record) == PartsOf(*published) && job.record.ToJson() != published->ToJson()) {
            Refuse(recordPath.string(), "version " + job.record.resVersionStr1() +
                                            " is published already with another record" + HowToPublish(job));
        }
    }
    // The package folder may publish a later resource code than the record (a run that
    // stopped between the two).
    const fs::path versionFile = PackageFolder(job) / engine::assets::VersionFileName(package);
    if (const auto text = engine::TryReadFileText(versionFile)) {
        // Only the first line counts; without a newline, find gives npos and substr takes the
        // whole text.
        const std::string version = text->substr(0, text->find('\n'));
        const std::string prefix = job.record.codeVersionStr1() + ".";
        std::int64_t res = -1;
        if (version.starts_with(prefix)) {
            const std::string rest = version.substr(prefix.size());
            auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), res);
            if (ec != std::errc() || end != rest.data() + rest.size()) res = -1;
        }
        if (res < 0) Refuse(versionFile.string(), "publishes " + version + ", which is not a version of code version " + job.record.codeVersionStr1());
        // An equal code passes, so that BuildPackage can compare the content of a repeated
        // version.
        if (res > job.record.resCode) {
            Refuse(versionFile.string(), "publishes " + version + "; " + job.record.resVersionStr1() +
                                             " would go backwards (pack a version above it)");
        }
    }
}

}  // namespace

// Reads each part in place and moves past it: "1.12.3" stores 1, 12 and 3. Parts are written as
// they are read, so the record may be partly changed when this throws.
void ParseCodeVersion(std::string_view text, VersionInfo& record) {
    const std::string kCodeVersionForm = "must be m.r.d of whole numbers of 0 or more, not \"" + std::string(text) + "\"";
    std::int32_t* parts[] = {&record.milestoneCode, &record.releaseCode, &record.debugCode};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        // Digits only: from_chars would take a sign.
        const bool digit = at != end && *at >= '0' && *at <= '9';
        auto [next, ec] = std::from_chars(at, end, *parts[i]);
        // ec also catches a part too large for 32 bits, such as 3000000000.
        if (!digit || ec != std::errc()) Refuse("--code-version", kCodeVersionForm);
        at = next;
        if (i < 2) {
            if (at == end || *at != '.') Refuse("--code-version", kCodeVersionForm);
            ++at;
        }
    }
    if (at != end) Refuse("--code-version", kCodeVersionForm);
}

// The path holds the code version but not the resource code, so successive resource codes share
// one folder.
fs::path PackageFolder(const BootPackJob& job) {
    return job.cdn / CdnLayout::AssetsPath(job.resFlag, job.branch, job.record.codeVersionStr1());
}

engine::assets::PackRequest PackRequestFor(const BootPackJob& job) {
    CheckJob(job);
    engine::assets::PackRequest request;
    request.assetFolder = job.assets;
    request.description = engine::assets::PackDescription::FromJson(job.description, job.descriptionSource);
    request.progress = job.progress;
    request.outputFolder = PackageFolder(job);
    request.packageVersion = job.record.resVersionStr1();
    request.writer = std::make_shared<Ostrin::RunTime::Boot::OffsetEncryption>();
    request.transformCodeFile = [](std::span<std::uint8_t> bytes) { BootUtil::EncryptBytesArray(bytes); };
    return request;
}

engine::assets::PackReport Pack(const BootPackJob& job) {
    const auto request = PackRequestFor(job);
    const fs::path recordPath = job.cdn / CdnLayout::VersionRecordPath(job.resFlag, job.branch);
    CheckAgainstPublished(job, request.description.package, recordPath);
    engine::assets::PackReport report;
    try {
        report = engine::assets::BuildPackage(request);
    } catch (const engine::assets::PublishedVersionChanged& e) {
        // Rethrown as the same type, so callers can still tell it from other errors, with the
        // advice added to the reason.
        throw engine::assets::PublishedVersionChanged(e.subject(), e.reason() + HowToPublish(job));
    }
    const std::string record = job.record.ToJson();
    // Compares the raw text, so a missing record from an interrupted run is written now and an
    // identical one is left untouched.
    if (engine::TryReadFileText(recordPath) != record) engine::WriteFileAtomically(recordPath, record);
    return report;
}

}  // namespace ostrin::pack
