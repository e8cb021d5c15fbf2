#pragma once
#include <memory>
#include <string>

namespace Ostrin::RunTime::Boot {

// The project setting of the asset mode: useABMode makes the resource update run on
// built bundles instead of the editor simulation when the boot runs in the editor. The
// built application never reads the setting's file: it always reads false. Main thread.
class AssetProjectSetting {
public:
    // The single instance, made on first use.
    static AssetProjectSetting& Instance();

    bool useABMode = false;

    // Creates the folder of settingPath (below the working folder) when it is missing;
    // the built application writes no file.
    void Save();

protected:
    AssetProjectSetting() = default;

    // "ProjectSettings/Ostrin/AssetSetting.asset": the class name without "Project".
    static std::string settingPath();

    static inline std::unique_ptr<AssetProjectSetting> mInstance;
};

}  // namespace Ostrin::RunTime::Boot
