/*
 * Builds each CDN path by extending a shorter one, from the platform folder to the branch and on
 * to the record or package. The results have no leading or trailing "/", so a caller adds the
 * separator after its root.
 */
#include "Boot/CdnLayout.h"

#include "Boot/BootUtil.h"

namespace Ostrin::RunTime::Boot {
namespace {

std::string BranchPath(std::string_view resFlag, std::string_view branch) {
    return CdnLayout::PlatformPath(resFlag) + "/" + std::string(branch);
}

}  // namespace

std::string CdnLayout::PlatformPath(std::string_view resFlag) {
    return "client/" + std::string(resFlag) + "/" + BootUtil::curPlatformName();
}

std::string CdnLayout::AppsPath(std::string_view resFlag) { return PlatformPath(resFlag) + "/Apps"; }

std::string CdnLayout::VersionRecordPath(std::string_view resFlag, std::string_view branch) {
    return BranchPath(resFlag, branch) + "/" + BootUtil::versionName;
}

// For flag "x", branch "b" and code version "7" this gives "client/x/Android/b/Assets/7".
std::string CdnLayout::AssetsPath(std::string_view resFlag, std::string_view branch, std::string_view codeVersion) {
    return BranchPath(resFlag, branch) + "/Assets/" + std::string(codeVersion);
}

}  // namespace Ostrin::RunTime::Boot
