#pragma once

#include "engine/assets/PlayModeParameters.h"

// Names the folder below the application's built-in files in which the resource-package
// manager keeps the built-in package files.
class StreamingAssetsDefine {
public:
    static constexpr const char* RootFolderName = engine::assets::kBuiltinRootFolderName;
};
