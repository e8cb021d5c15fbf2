/*
 * Gathers small helpers for the boot: size texts, MD5 digests, a reversible reordering of bytes, a
 * folder copy, local paths and setting a field by name. File digests on the calling thread share
 * one digest object, made at first use together with the local-file address. The worker variant
 * makes its own digest, so it never touches that shared state.
 */
#include "Boot/BootUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/app/Application.h"
#include "engine/core/Log.h"
#include "engine/core/RunOnWorker.h"
#include "engine/crypto/Digest.h"

namespace Ostrin::RunTime::Boot {
namespace {

// The shared state of the file digest and the local-file address, made when first needed.
struct SharedState {
    // Reused by successive calls without a lock, so GetMD5HashFromFile and CheckFileVaild must not
    // run on two threads at once.
    engine::Digest md5{engine::DigestKind::MD5};
    std::string tempMd5Sb;
    std::string androidWWWPath = "file://" + engine::Application::persistentDataPath().string();
};

SharedState& Shared() {
    // Built at the first call, so the data path is not asked for during static initialisation; the
    // address then stays fixed.
    static SharedState state;
    return state;
}

std::string FixedTwoDecimals(std::int64_t count, float scale, const char* unit) {
    const double quotient = static_cast<float>(count) / scale;
    // 1152 bytes in KB are 1.125, which becomes 112.5, then 112, and prints as "1.12KB".
    const double rounded = std::nearbyint(quotient * 100) / 100;  // the default rounding: ties to even
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%s", rounded, unit);
    return text;
}

std::string HexOfFile(engine::Digest& md5, const std::string& fileName) {
    try {
        return md5.HexOfFile(fileName);
    } catch (const std::exception& e) {
        // Whatever standard exception the digest raises, callers see a runtime_error with its
        // message appended.
        throw std::runtime_error(std::string("GetMD5HashFromFile() fail,error:") + e.what());
    }
}

// Bytes of the code files are stored as: the second half reversed, then the first half.
std::size_t MovedHalf(std::size_t length) { return length / 2; }

// Whether one folder is the other or lies below it, links resolved.
bool IsSameOrBelow(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    // Compares whole path components, so "/a/bc" does not count as below "/a/b", while "/a/b/c"
    // does.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing separator of "a/b/"
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// The copy deletes its target first: a target that is the source, lies inside it or holds
// it would take the source's files with it.
void RefuseTargetOverlappingSource(const std::string& source, const std::string& target) {
    // weakly_canonical also accepts a path whose last parts do not exist yet, as is usual for a
    // new target.
    const auto from = std::filesystem::weakly_canonical(source);
    const auto to = std::filesystem::weakly_canonical(target);
    if (IsSameOrBelow(to, from) || IsSameOrBelow(from, to)) {
        throw std::invalid_argument("CopyAssetsToLocalCDN: the target " + to.string() + " overlaps the source " +
                                    from.string() + "; nothing was deleted or copied");
    }
}

}  // namespace

// The unit is chosen before rounding, so 1048575 still counts as KB and gives "1024.00KB", while
// 1048576 gives "1.00MB". Zero and negative counts take the "Byte" branch.
std::string BootUtil::ByteConversionGBMBKB(std::int64_t KSize) {
    if (KSize >= 1073741824) return FixedTwoDecimals(KSize, 1073741824.0f, "GB");
    if (KSize >= 1048576) return FixedTwoDecimals(KSize, 1048576.0f, "MB");
    if (KSize <= 1023) return std::to_string(KSize) + "Byte";
    return FixedTwoDecimals(KSize, 1024.0f, "KB");
}

std::string BootUtil::GetMD5HashFromFile(const std::string& fileName) {
    SharedState& shared = Shared();
    shared.tempMd5Sb = HexOfFile(shared.md5, fileName);
    return shared.tempMd5Sb;
}

// The name is taken by value and moved into the job, so the worker never depends on the caller's
// string.
engine::Task<std::string> BootUtil::GetMD5HashFromFileOnWorker(std::string fileName) {
    auto digest = engine::RunOnWorker([fileName = std::move(fileName)] {
        engine::Digest md5(engine::DigestKind::MD5);
        return HexOfFile(md5, fileName);
    });
    co_return co_await digest;
}

std::string BootUtil::GetMD5HashFromStr(std::string_view str) { return engine::Digest::Hex(engine::DigestKind::MD5, str); }

std::string BootUtil::GetMD5HashFromBytes(std::span<const std::uint8_t> bytes) {
    return engine::Digest::Hex(engine::DigestKind::MD5, bytes);
}

// A missing path, a folder or a failed status query answers false, but a file that cannot be
// digested still throws. The comparison is letter for letter, so md5 must use the same letter case
// as the digest's hex text.
bool BootUtil::CheckFileVaild(const std::string& path, std::string_view md5) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) return false;
    return GetMD5HashFromFile(path) == md5;
}

// For 1 2 3 4 5 the moved half has two bytes: the rotation gives 4 5 1 2 3 and the reversal 5 4 1
// 2 3. An odd middle byte stays with the first half, and arrays of zero or one byte do not change.
void BootUtil::EncryptBytesArray(std::span<std::uint8_t> data) {
    const std::size_t moved = MovedHalf(data.size());
    std::rotate(data.begin(), data.end() - moved, data.end());
    std::reverse(data.begin(), data.begin() + moved);
}

// Undoes the two steps in the opposite order: 5 4 1 2 3 becomes 4 5 1 2 3, then 1 2 3 4 5. Both
// methods must split at the same place, hence the shared MovedHalf.
void BootUtil::DecryptBytesArray(std::span<std::uint8_t> data) {
    const std::size_t moved = MovedHalf(data.size());
    std::reverse(data.begin(), data.begin() + moved);
    std::rotate(data.begin(), data.begin() + moved, data.end());
}

void BootUtil::CopyAssetsToLocalCDN(const std::string& oriPath, const std::string& tarPath) {
    std::string source = std::filesystem::absolute(oriPath).string();
    std::replace(source.begin(), source.end(), '\\', '/');
    // Must stay ahead of remove_all: once the target is cleared, a refusal would come too late for
    // an overlapping source.
    RefuseTargetOverlappingSource(source, tarPath);
    // Clearing the folder first keeps files of an earlier copy from staying beside the new ones.
    if (std::filesystem::is_directory(tarPath)) std::filesystem::remove_all(tarPath);
    std::filesystem::create_directories(tarPath);
    int copied = 0;
    for (const auto& entry : std::filesystem::directory_iterator(source)) {
        // Only files directly in the source are copied; subfolders are passed over.
        if (!entry.is_regular_file()) continue;
        std::filesystem::copy_file(entry.path(), tarPath + "/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
        ++copied;
    }
    engine::Log::Info("资源移动完成,共:" + std::to_string(copied) + "个");
}

std::string BootUtil::GetFinAssetPath(const std::string& assetName) { return GetDataReadOnlyPath() + "/" + assetName; }

std::string BootUtil::GetDataReadOnlyPath() { return engine::Application::persistentDataPath().string(); }

std::string BootUtil::GetWWWDataPath() { return Shared().androidWWWPath; }

// Both checks throw before the object is touched, so a failed lookup leaves it unchanged.
void BootUtil::SetField(const engine::TypeInfo* type, void* object, std::string_view fieldName, const std::any& value) {
    if (!type) throw std::invalid_argument("SetPrivateFieldValue: the object's type is not registered for reflection");
    const auto* setter = type->FindField(fieldName);
    if (!setter)
        throw std::invalid_argument("SetPrivateFieldValue: " + type->fullName() + " has no non-public instance field " +
                                    std::string(fieldName));
    (*setter)(object, value);
}

}  // namespace Ostrin::RunTime::Boot
