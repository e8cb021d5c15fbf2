#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Boot/StreamingAssetsHelper/BuildinFileManifest.h"

// Answers whether a file of a resource package is built into the application, from the
// built-in manifest "BuildinFileManifest", which it loads once per process. Main thread.
class StreamingAssetsHelper final {
public:
    StreamingAssetsHelper() = default;

    // Loads the manifest the first time; later calls do nothing, also after a failure.
    // Without the resource every file counts as not built in. A malformed resource, or a
    // file listed twice for one package, throws (std::runtime_error, std::invalid_argument);
    // the files listed before a duplicate stay known.
    static void Init();
    // Whether the package's file is built in; with a CRC32 text, also that its stored
    // text is exactly that (letter case counts). An empty text accepts any.
    static bool FileExists(std::string_view packageName, std::string_view fileName, std::string_view fileCRC32 = {});

private:
    // Lookups by a std::string_view without making a std::string.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    template <class Value>
    using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

    class PackageQuery {
    public:
        PackageQuery() { Elements.reserve(1000); }
        TextMap<BuildinFileManifest::Element> Elements;
    };

    static TextMap<PackageQuery> MakePackages();
    static void Reset();

    static inline bool _isInit = false;
    static inline TextMap<PackageQuery> _packages = MakePackages();
};
