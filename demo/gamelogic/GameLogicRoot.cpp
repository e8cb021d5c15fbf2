/*
 * Makes the component known to the code library registrar, under its full name as a type and under
 * its short name as a component, and announces the running logic from Start.
 */
#include "GameLogicRoot.h"

#include "engine/app/Application.h"
#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/RichTextLabel.h"

namespace GameLogic {

void GameLogicRoot::Register(engine::CodeLibraryRegistrar& registrar) {
    registrar.RegisterType<GameLogicRoot>(kFullName, [](engine::TypeBuilder<GameLogicRoot>& type) {
        type.Field("greeting_", &GameLogicRoot::greeting_);
    });
    // The JSON value replaces the default greeting; get throws when it isn't a string.
    registrar.RegisterComponent<GameLogicRoot>(kComponentName, {
        {"greeting", [](GameLogicRoot& root, const nlohmann::json& value) { root.greeting_ = value.get<std::string>(); }},
    });
}

void GameLogicRoot::Start() {
    engine::Log::Info("GameLogic: " + greeting_ + " on " + gameObject().name());
    const engine::Transform* status = transform().Find(kStatusLabelPath);
    auto* label = status ? status->GetComponent<engine::RichTextLabel>() : nullptr;
    if (label) {
        label->SetText(greeting_);
    } else {
        engine::Log::Warning(std::string("GameLogic: the logic root has no label ") + kStatusLabelPath);
    }
    // Reached with or without the label, so a missing label costs a warning and not the report.
    engine::Application::ReportGameLogicRunning();
}

}  // namespace GameLogic
