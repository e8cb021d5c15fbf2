/*
 * Keeps one lazily made setting in memory and derives the path its folder is created from.
 */
#include "Boot/Asset/AssetProjectSetting.h"

#include <filesystem>
#include <string_view>

#include "engine/core/ProcessState.h"

namespace Ostrin::RunTime::Boot {

AssetProjectSetting& AssetProjectSetting::Instance() {
    // The static's initialiser runs once, so repeated calls don't register the reset handler
    // again.
    static const bool registered = (engine::RegisterProcessReset([] { mInstance.reset(); }), true);
    (void)registered;
    if (!mInstance) mInstance.reset(new AssetProjectSetting());
    return *mInstance;
}

std::string AssetProjectSetting::settingPath() {
    std::string name = "AssetProjectSetting";
    constexpr std::string_view removed = "Project";
    // Erases 7 characters at index 5, leaving "AssetSetting".
    name.erase(name.find(removed), removed.size());
    return "ProjectSettings/Ostrin/" + name + ".asset";
}

void AssetProjectSetting::Save() {
    // Without an instance there is nothing to save.
    if (!mInstance) return;
    std::filesystem::create_directories(std::filesystem::path(settingPath()).parent_path());
}

}  // namespace Ostrin::RunTime::Boot
