#pragma once
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"
#include "engine/scene/Transform.h"

namespace Ostrin::RunTime::Boot {

// The start-up driver of the boot scene. Its single instance is the last driver the
// engine created, while that driver exists.
class Booter : public engine::Component {
public:
    // The driver, or null before one is created or once it has been destroyed.
    static Booter* instance() { return _instance.get(); }

    // Picks the CDN branch; set from the channel configuration's white-list flag.
    bool isDebugMode = false;
    // "Debug" or "Release".
    std::string modeStr() const { return isDebugMode ? "Debug" : "Release"; }
    // The scene object "UIRoot" of the boot scene: the parent of every boot window. Its
    // child "UICamera" carries the camera that draws the boot screens.
    engine::Ref<engine::Transform> uiRoot;

protected:
    void Awake() override;

private:
    static inline engine::Ref<Booter> _instance;
};

}  // namespace Ostrin::RunTime::Boot
