/*
 * Sets up process-wide engine state through static calls, then builds the boot scene on top of it.
 * PrepareHost takes the device profile first and the resources root next, because the CDN override
 * reads its settings through that root. Failures leave as exceptions that name the option or
 * folder, so the caller needs no return code.
 */
#include "PlayerHost.h"

#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Boot/BootLibrary.h"
#include "Boot/Booter.h"
#include "engine/app/Resources.h"
#include "engine/assets/AssetSystem.h"
#include "engine/net/HttpSettings.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/sdk/CrashReportService.h"
#include "engine/ui/Camera.h"

namespace ostrin::player {
namespace {

constexpr const char* kSettingsName = "ResourceServiceSettings";

// The built-in build settings with another CDN root, in place of their file.
void OverrideCdnRoot(const std::string& cdnRoot) {
    // The text comes from the current resources root, so the root must be set before this runs.
    const auto text = engine::Resources::LoadText(kSettingsName);
    if (!text) throw std::runtime_error("--cdn-root: the resources hold no " + std::string(kSettingsName) + " to set it in");
    // The ordered JSON type keeps the keys in file order; cdnRoot is replaced in place, or added
    // at the end when the settings lack it.
    nlohmann::ordered_json settings;
    try {
        settings = nlohmann::ordered_json::parse(*text);
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error("--cdn-root: " + std::string(kSettingsName) + " is not JSON: " + e.what());
    }
    if (!settings.is_object()) throw std::runtime_error("--cdn-root: " + std::string(kSettingsName) + " is not a JSON object");
    settings["cdnRoot"] = cdnRoot;
    const std::string replaced = settings.dump(2);
    engine::Resources::Override(kSettingsName, {replaced.begin(), replaced.end()});
}

}  // namespace

void PrepareHost(const PlayerOptions& options) {
    engine::DeviceProfile profile = engine::Application::LoadProfile(options.profile);
    // The data folder of the options wins over the profile's even when it is only the default; the
    // network replaces the profile's only when given.
    profile.persistentDataPath = options.data;
    if (options.network) profile.internetReachability = *options.network;
    std::error_code error;
    std::filesystem::create_directories(options.data, error);
    // The folder test decides, not the error code: a folder that already exists passes, while a
    // plain file of that name fails.
    if (!std::filesystem::is_directory(options.data)) {
        throw std::runtime_error(options.data.string() + ": the data folder cannot be made" +
                                 (error ? ": " + error.message() : std::string()));
    }
    engine::Application::SetProfile(std::move(profile));

    if (!std::filesystem::is_directory(options.resources)) {
        throw std::runtime_error(options.resources.string() + ": no such resources folder");
    }
    engine::Resources::SetRoot(options.resources);
    if (options.cdnRoot) OverrideCdnRoot(*options.cdnRoot);
    if (options.caFile) engine::HttpSettings::SetExtraCaFile(*options.caFile);
    engine::CrashReportService::Install();
}

void LoadBootScene() {
    // Before the first scene load, so that the boot layer's start-up hooks run with it.
    Ostrin::RunTime::Boot::BootLibrary::Register();
    engine::assets::AssetSystem::Initialize();
    engine::SceneManager::LoadScene("Boot", [] {
        auto& ui = engine::GameObject::Create("UIRoot");
        engine::GameObject::Create("UICamera", &ui.transform()).AddComponent<engine::Camera>();
        // The driver's object comes last, so UIRoot and its camera exist by the time the Booter
        // component is added.
        engine::GameObject::Create("Booter").AddComponent<Ostrin::RunTime::Boot::Booter>();
    });
}

}  // namespace ostrin::player
