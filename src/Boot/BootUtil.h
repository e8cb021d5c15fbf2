#pragma once
#include <any>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/code/TypeRegistry.h"
#include "engine/core/Task.h"

namespace Ostrin::RunTime::Boot {

// Small static helpers of the boot layer: size texts, MD5 digests, the permutation the
// code files are stored in, paths in the persistent data folder, a folder copy for tools
// and a setter of non-public fields.
class BootUtil {
public:
    BootUtil() = default;

    // Stored-preference key of the installed version.
    static inline std::string localVersionCache = "LOCALTIONVERSION";
    // File name of the version record, on the CDN and on the device.
    static inline std::string versionName = "VersionInfo.json";
    static inline std::string channelInfoFile = "channelInfo-v2.json";

    // "512Byte", "1.50KB", "1024.00KB", "1.00GB": the quotient in single precision,
    // rounded half to even to two decimals.
    static std::string ByteConversionGBMBKB(std::int64_t KSize);

    // Lower-case hexadecimal MD5. The file digest reuses one digest object, so it is for
    // the main thread only; its failures throw "GetMD5HashFromFile() fail,error:<reason>".
    static std::string GetMD5HashFromFile(const std::string& fileName);
    // The same digest and failure, computed on the worker pool with a digest object of
    // its own; the awaiting task resumes on the main thread.
    static engine::Task<std::string> GetMD5HashFromFileOnWorker(std::string fileName);
    static std::string GetMD5HashFromStr(std::string_view str);
    static std::string GetMD5HashFromBytes(std::span<const std::uint8_t> bytes);

    // A file exists at path and its digest equals md5 exactly (lower case expected).
    static bool CheckFileVaild(const std::string& path, std::string_view md5);

    // The keyless permutation of code files, in place; Decrypt undoes Encrypt exactly.
    static void EncryptBytesArray(std::span<std::uint8_t> data);
    static void DecryptBytesArray(std::span<std::uint8_t> data);

    // Tools: replaces the folder tarPath by a copy of the files directly in oriPath.
    // Throws std::invalid_argument, before anything is deleted, when tarPath is oriPath,
    // lies inside it or holds it.
    static void CopyAssetsToLocalCDN(const std::string& oriPath, const std::string& tarPath);

    // Sets the non-public instance field fieldName of asset's registered run-time type.
    // Throws std::invalid_argument when asset is none, its type is not registered, the
    // field does not exist or the value has another type; nothing is set then.
    template <class T>
    static void SetPrivateFieldValue(T* asset, std::string_view fieldName, const std::any& value) {
        if (!asset) throw std::invalid_argument("SetPrivateFieldValue: no object given for field " + std::string(fieldName));
        void* address = nullptr;
        const engine::TypeInfo* type = engine::TypeRegistry::Global().TypeOf(*asset, address);
        SetField(type, address, fieldName, value);
    }

    static std::string curPlatformName() { return "Android"; }
    static std::string GetFinAssetPath(const std::string& assetName);
    static std::string GetDataReadOnlyPath();
    static std::string GetWWWDataPath();

private:
    static void SetField(const engine::TypeInfo* type, void* object, std::string_view fieldName, const std::any& value);
};

}  // namespace Ostrin::RunTime::Boot
