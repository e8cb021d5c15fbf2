/*
 * Keeps one options container alive and routes reads, writes and button presses to it by name.
 * UseOptionsContainer sets the factory, a scene load runs it once, and the options it describes
 * then serve Get, Set and Invoke through Find. Before that load, and again after a reset, the
 * option list is empty and a lookup throws.
 */
#include "engine/sdk/DebugConsole.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/ProcessState.h"
#include "engine/scene/SceneManager.h"

namespace engine {

DebugConsole& DebugConsole::Instance() {
    static DebugConsole console;
    static const bool registered = (RegisterProcessReset([] { console.Reset(); }), true);
    (void)registered;
    return console;
}

DebugConsole::DebugConsole() {
    // Capturing this is sound because the only instance is the static one in Instance(). Scenes
    // loaded before the first Instance() call are not noticed.
    SceneManager::sceneLoaded().AddListener([this](const std::string&) { OnSceneLoaded(); });
}

void DebugConsole::OnSceneLoaded() {
    // Later scene loads keep the existing container and the values set in it.
    if (container_ || !makeContainer_) return;
    DebugOptionsBuilder options;
    // The options are gathered in a local first, so a factory that throws leaves the console empty
    // and the next scene load tries again.
    container_ = makeContainer_(options);
    options_ = std::move(options);
}

// The options go together with the container, since their callbacks may refer to it. The factory
// stays, which lets the next scene load build anew.
void DebugConsole::Reset() {
    container_.reset();
    options_ = DebugOptionsBuilder();
}

std::vector<DebugOptionInfo> DebugConsole::Options() const {
    std::vector<DebugOptionInfo> infos;
    for (const auto& option : options_.options_) infos.push_back(option.info);
    return infos;
}

// Name and kind must both match, so a property and an action can share a name. Among duplicates
// the first one added wins. The reference points into options_ and does not outlive a Reset.
const DebugOptionsBuilder::Option& DebugConsole::Find(std::string_view name, bool action) const {
    for (const auto& option : options_.options_) {
        if (option.info.name == name && option.info.isAction == action) return option;
    }
    throw std::invalid_argument("debug console: no " + std::string(action ? "action " : "property ") + std::string(name));
}

DebugOptionValue DebugConsole::Get(std::string_view name) const { return Find(name, false).get(); }

void DebugConsole::Set(std::string_view name, DebugOptionValue value) {
    const auto& option = Find(name, false);
    // The match is exact: an int is refused for a double property. It also guarantees that the
    // std::get inside the setter finds its type.
    if (value.index() != option.kind)
        throw std::invalid_argument("debug console: property " + std::string(name) + " takes values of another type");
    // An out-of-range number is moved to the nearest limit rather than refused: with a range of 0
    // to 10, setting 15 stores 10.
    if (const auto& range = option.info.annotations.numberRange) {
        if (auto* number = std::get_if<int>(&value)) {
            *number = static_cast<int>(std::clamp<double>(*number, range->first, range->second));
        } else if (auto* real = std::get_if<double>(&value)) {
            *real = std::clamp(*real, range->first, range->second);
        }
    }
    option.set(value);
}

void DebugConsole::Invoke(std::string_view name) { Find(name, true).invoke(); }

}  // namespace engine
