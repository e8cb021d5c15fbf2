#include "GameLogicRoot.h"

#include "engine/core/Log.h"

namespace GameLogic {

void GameLogicRoot::Register(engine::CodeLibraryRegistrar& registrar) {
    registrar.RegisterType<GameLogicRoot>(kFullName, [](engine::TypeBuilder<GameLogicRoot>& type) {
        type.Field("greeting_", &GameLogicRoot::greeting_);
    });
    registrar.RegisterComponent<GameLogicRoot>(kComponentName, {
        {"greeting", [](GameLogicRoot& root, const nlohmann::json& value) { root.greeting_ = value.get<std::string>(); }},
    });
}

void GameLogicRoot::Start() {
    engine::Log::Info("GameLogic: " + greeting_ + " on " + gameObject().name());
}

}  // namespace GameLogic
