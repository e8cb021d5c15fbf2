#include "Boot/BuildCredentials.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/app/Resources.h"

namespace Ostrin::RunTime::Boot {

std::string BuildCredentials::Get(std::string_view name) {
    const std::string resource(ResourceName);
    auto text = engine::Resources::LoadText(resource);
    if (!text) throw std::runtime_error("build settings: the built-in resource " + resource + " is missing");
    const auto settings = nlohmann::json::parse(*text, nullptr, false);
    if (!settings.is_object()) throw std::runtime_error("build settings: " + resource + " is not a JSON object");
    const auto it = settings.find(name);
    if (it == settings.end() || !it->is_string())
        throw std::runtime_error("build settings: " + resource + " has no text setting '" + std::string(name) + "'");
    return it->get<std::string>();
}

}  // namespace Ostrin::RunTime::Boot
