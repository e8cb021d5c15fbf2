/*
 * Looks up one named text in a built-in JSON resource, separately for secrets and for addresses.
 * Both public getters go through ReadSetting, which loads and parses the resource again on each
 * call and keeps nothing; GetAddress then also checks the characters of the value.
 */
#include "Boot/BuildCredentials.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/app/Resources.h"

namespace Ostrin::RunTime::Boot {
namespace {

std::string ReadSetting(std::string_view resourceName, std::string_view name) {
    const std::string resource(resourceName);
    auto text = engine::Resources::LoadText(resource);
    if (!text) throw std::runtime_error("build settings: the built-in resource " + resource + " is missing");
    // With exceptions off, malformed JSON gives a discarded value, which the object test below
    // rejects. The error therefore names only the resource and carries no parser message that
    // might quote a secret.
    const auto settings = nlohmann::json::parse(*text, nullptr, false);
    if (!settings.is_object()) throw std::runtime_error("build settings: " + resource + " is not a JSON object");
    const auto it = settings.find(name);
    if (it == settings.end() || !it->is_string())
        throw std::runtime_error("build settings: " + resource + " has no text setting '" + std::string(name) + "'");
    return it->get<std::string>();
}

// A host with an optional port: nothing that could add a path, a user or a second address.
bool IsHostAndPort(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':' || c == '[' || c == ']';
    });
}

}  // namespace

std::string BuildCredentials::Get(std::string_view name) { return ReadSetting(ResourceName, name); }

std::string BuildCredentials::GetAddress(std::string_view name) {
    std::string value = ReadSetting(AddressesResourceName, name);
    if (!IsHostAndPort(value)) {
        throw std::runtime_error("build settings: " + std::string(AddressesResourceName) + " setting '" +
                                 std::string(name) + "' is not a host with an optional port: " + value);
    }
    return value;
}

}  // namespace Ostrin::RunTime::Boot
