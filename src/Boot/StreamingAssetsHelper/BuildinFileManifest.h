#pragma once
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The files shipped inside the application, per resource package: a settings record
// among the built-in resources, "BuildinFileManifest", written by the build tools.
class BuildinFileManifest {
public:
    struct Element {
        std::string PackageName;
        std::string FileName;
        std::string FileCRC32;  // compared as a whole text
    };

    std::vector<Element> BuildinFiles;
};

// JSON keys are the field names. A key left out, or null, reads as empty (as the
// settings machinery writes an empty text). Throws std::invalid_argument naming the key
// when the JSON is no object, BuildinFiles no array, or a text no text.
void from_json(const nlohmann::json& json, BuildinFileManifest::Element& element);
void from_json(const nlohmann::json& json, BuildinFileManifest& manifest);
