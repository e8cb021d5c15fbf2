/*
 * Connects the debug console's entries to the engine: the setters store a value and apply it at
 * once, and Describe registers them.
 */
#include "DebugOptions/DebugOptions.h"

#include "engine/core/FrameLoop.h"
#include "engine/render/Shader.h"
#include "engine/scene/GameObject.h"

const int DebugOptions::Blend = engine::Shader::PropertyToID("_AOBlend");

void DebugOptions::EnableInspector(bool value) {
    _enableInspector = value;
    // The value is stored even when no such object is found, so the getter answers what was last
    // asked for.
    engine::GameObject* inspector = engine::GameObject::Find("Inspector");
    if (inspector && inspector->transform().childCount() > 0) inspector->transform().GetChild(0).gameObject().SetActive(value);
}

// The value is not limited here; the range given in Describe applies to the console's entry.
void DebugOptions::SpeedUp(int value) {
    _speedUp = value;
    engine::Time::SetTimeScale(static_cast<float>(value));
}

// The entries hold options by reference, so it must outlive them.
void DebugOptions::Describe(DebugOptions& options, engine::DebugOptionsBuilder& builder) {
    builder
        .Property<bool>(
            "EnableInspector", [&options] { return options.EnableInspector(); },
            [&options](bool value) { options.EnableInspector(value); }, {.category = "Inspector"})
        .Property<int>(
            "SpeedUp", [&options] { return options.SpeedUp(); }, [&options](int value) { options.SpeedUp(value); },
            {.category = "Inspector", .displayName = "变速", .numberRange = std::pair(1.0, 5.0)})
        .Action("AndroidPluginTest", [&options] { options.AndroidPluginTest(); });
}
