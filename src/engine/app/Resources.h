#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace engine {

// Built-in resources, loaded by name from the resources folder. A name is a path below
// that folder without its extension ("languageTrans/localization_chs" finds
// "languageTrans/localization_chs.txt"). A missing resource answers none; nothing throws.
class Resources {
public:
    static void SetRoot(std::filesystem::path root);
    static const std::filesystem::path& root();

    // Gives the resource of that name these bytes in place of its file, for LoadBytes
    // and LoadText (the player's command line replaces a settings record so). Find
    // still answers files only.
    static void Override(const std::string& name, std::vector<std::uint8_t> bytes);

    // The file a name stands for, or none. Names that would leave the folder find nothing.
    static std::optional<std::filesystem::path> Find(const std::string& name);

    static std::optional<std::vector<std::uint8_t>> LoadBytes(const std::string& name);
    static std::optional<std::string> LoadText(const std::string& name);

    // A settings record: the JSON resource bound to T (with from_json), or none when
    // there is no such resource. A resource that is not JSON or does not bind throws
    // std::runtime_error saying why.
    template <class T>
    static std::optional<T> LoadRecordOrThrow(const std::string& name) {
        auto text = LoadText(name);
        if (!text) return std::nullopt;
        try {
            return nlohmann::json::parse(*text).get<T>();
        } catch (const std::exception& e) {
            throw std::runtime_error(name + " is not a valid record: " + e.what());
        }
    }

    // The same, but a resource that does not bind is logged and answers none.
    template <class T>
    static std::optional<T> LoadRecord(const std::string& name) {
        try {
            return LoadRecordOrThrow<T>(name);
        } catch (const std::exception& e) {
            Log::Error("Resources: " + std::string(e.what()));
            return std::nullopt;
        }
    }
};

}  // namespace engine
