#include "Boot/Booter.h"
#include "engine/core/ProcessState.h"

#include "engine/scene/GameObject.h"

namespace Ostrin::RunTime::Boot {

void Booter::Awake() {
    static const bool registered = (engine::RegisterProcessReset([] { _instance = nullptr; }), true);
    (void)registered;
    _instance = this;
    if (engine::GameObject* root = engine::GameObject::Find("UIRoot")) uiRoot = &root->transform();
}

}  // namespace Ostrin::RunTime::Boot
