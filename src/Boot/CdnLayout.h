#pragma once
#include <string>
#include <string_view>

namespace Ostrin::RunTime::Boot {

// Where the files of a build lie on the CDN, below its root: the one place that knows
// the tree. The build settings' addresses append these paths to the CDN root, and
// ostrin-pack writes its tree at the same paths below its output folder.
//
// Segments are joined with "/" as they are: an empty resource flag leaves an empty
// segment ("client//Android/..."). On disk that is the folder client/Android (a file
// system has no empty folder names, and POSIX reads "//" as "/"), which web servers
// serving the tree map the address to.
class CdnLayout {
public:
    // "client/<resFlag>/Android"
    static std::string PlatformPath(std::string_view resFlag);
    // "client/<resFlag>/Android/Apps": the application packages.
    static std::string AppsPath(std::string_view resFlag);
    // "client/<resFlag>/Android/<branch>/VersionInfo.json": the version record.
    static std::string VersionRecordPath(std::string_view resFlag, std::string_view branch);
    // "client/<resFlag>/Android/<branch>/Assets/<codeVersion>": the package of a code version.
    static std::string AssetsPath(std::string_view resFlag, std::string_view branch, std::string_view codeVersion);
};

}  // namespace Ostrin::RunTime::Boot
