#include "engine/app/PlayerPrefs.h"


#include <map>
#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/app/Application.h"
#include "engine/core/Log.h"
#include "engine/text/AtomicFile.h"

#include "engine/core/FileIo.h"

namespace engine {
namespace {

using Value = std::variant<int, std::string>;

struct Store {
    bool loaded = false;
    std::map<std::string, Value> values;
};

Store& store() {
    static Store s;
    return s;
}

std::filesystem::path BackupPath() { return PlayerPrefs::FilePath().string() + ".bak"; }

// Reads one copy of the file; none when it is missing or damaged (damage is logged).
std::optional<std::map<std::string, Value>> ReadCopy(const std::filesystem::path& path) {
    try {
        const auto text = TryReadFileText(path);
        if (!text) return std::nullopt;
        auto doc = nlohmann::json::parse(*text);
        std::map<std::string, Value> values;
        for (auto& [key, v] : doc.at("ints").items()) values[key] = v.get<int>();
        for (auto& [key, v] : doc.at("strings").items()) values[key] = v.get<std::string>();
        return values;
    } catch (const std::exception& e) {
        Log::Error("PlayerPrefs: " + path.string() + " is damaged (" + e.what() + ")");
        return std::nullopt;
    }
}

Store& Loaded() {
    Store& s = store();
    if (s.loaded) return s;
    s.loaded = true;
    if (auto values = ReadCopy(PlayerPrefs::FilePath())) {
        s.values = std::move(*values);
    } else if (auto backup = ReadCopy(BackupPath())) {
        Log::Warning("PlayerPrefs: using the previous copy " + BackupPath().string());
        s.values = std::move(*backup);
    }
    return s;
}

}  // namespace

std::filesystem::path PlayerPrefs::FilePath() { return Application::persistentDataPath() / "playerprefs.json"; }

void PlayerPrefs::Reload() { store() = Store{}; }

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    auto& values = Loaded().values;
    auto it = values.find(key);
    if (it == values.end() || !std::holds_alternative<int>(it->second)) return defaultValue;
    return std::get<int>(it->second);
}

void PlayerPrefs::SetInt(const std::string& key, int value) { Loaded().values[key] = value; }

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    auto& values = Loaded().values;
    auto it = values.find(key);
    if (it == values.end() || !std::holds_alternative<std::string>(it->second)) return defaultValue;
    return std::get<std::string>(it->second);
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) { Loaded().values[key] = value; }
bool PlayerPrefs::HasKey(const std::string& key) { return Loaded().values.count(key) != 0; }
void PlayerPrefs::DeleteKey(const std::string& key) { Loaded().values.erase(key); }
void PlayerPrefs::DeleteAll() { Loaded().values.clear(); }

void PlayerPrefs::Save() {
    auto& values = Loaded().values;
    nlohmann::json doc = {{"ints", nlohmann::json::object()}, {"strings", nlohmann::json::object()}};
    for (auto& [key, value] : values) {
        if (auto* i = std::get_if<int>(&value)) doc["ints"][key] = *i;
        else doc["strings"][key] = std::get<std::string>(value);
    }
    const std::string text = doc.dump(1);
    try {
        // The current file becomes the previous good copy; the new one replaces it.
        WriteFileAtomically(FilePath(), text, BackupPath());
    } catch (const std::exception& e) {
        Log::Error(std::string("PlayerPrefs: saving failed: ") + e.what());
    }
}

}  // namespace engine
