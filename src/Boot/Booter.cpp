#include "Boot/Booter.h"

#include "engine/scene/GameObject.h"

namespace Ostrin::RunTime::Boot {

void Booter::Awake() {
    _instance = this;
    if (engine::GameObject* root = engine::GameObject::Find("UIRoot")) uiRoot = &root->transform();
}

}  // namespace Ostrin::RunTime::Boot
