/*
 * Fills the manifest record from parsed JSON: the outer conversion checks the object and the
 * array, and the inner one reads each element.
 */
#include "Boot/StreamingAssetsHelper/BuildinFileManifest.h"

#include <optional>
#include <stdexcept>

#include "engine/text/JsonFields.h"

namespace {

void RequireObject(const nlohmann::json& json, const char* record) {
    if (!json.is_object()) {
        throw std::invalid_argument(std::string(record) + " must be a JSON object, not " + json.type_name());
    }
}

// The optional stays unset for a key without text, and only here becomes an empty string.
std::string TextOrEmpty(const nlohmann::json& json, const char* key) {
    std::optional<std::string> text;
    engine::json_fields::ReadText(json, key, text);
    return text.value_or("");
}

}  // namespace

void from_json(const nlohmann::json& json, BuildinFileManifest::Element& element) {
    RequireObject(json, "a BuildinFiles element");
    element.PackageName = TextOrEmpty(json, "PackageName");
    element.FileName = TextOrEmpty(json, "FileName");
    element.FileCRC32 = TextOrEmpty(json, "FileCRC32");
}

void from_json(const nlohmann::json& json, BuildinFileManifest& manifest) {
    RequireObject(json, "BuildinFileManifest");
    // Filled aside and moved over at the end, so an element that throws halfway through the array
    // leaves the caller's manifest as it was.
    BuildinFileManifest read;
    if (const auto files = json.find("BuildinFiles"); files != json.end() && !files->is_null()) {
        if (!files->is_array()) engine::json_fields::Refuse("BuildinFiles", "an array", *files);
        for (const auto& element : *files) read.BuildinFiles.push_back(element.get<BuildinFileManifest::Element>());
    }
    manifest = std::move(read);
}
