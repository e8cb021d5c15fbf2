#include "engine/app/PlayerPrefs.h"

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/app/Application.h"
#include "engine/core/FileIo.h"
#include "engine/core/Log.h"
#include "engine/core/RunOnWorker.h"
#include "engine/text/AtomicFile.h"
#include "engine/text/JsonInput.h"
#include "engine/text/Utf8Text.h"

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

// Texts are kept as valid UTF-8, as the file must hold them: invalid bytes become
// U+FFFD, as the game's strings see them anyway. Keys are looked up in the same form.
std::string Valid(const std::string& text) {
    if (IsValidUtf8(text)) return text;
    std::string repaired;
    AppendUtf8Repaired(repaired, text);
    return repaired;
}

// A text that is about to be stored; a repair is logged.
std::string Stored(const std::string& text, const char* what) {
    std::string valid = Valid(text);
    if (valid != text) {
        Log::Warning(std::string("PlayerPrefs: a ") + what + " that is not valid UTF-8 is stored with U+FFFD in "
                     "place of its invalid bytes: \"" + valid.substr(0, 64) + "\"");
    }
    return valid;
}

// Whether a stored integer fits an int: casting 1e300 or 3000000000 would not be defined.
bool FitsInt(const nlohmann::json& v) {
    if (!v.is_number_integer()) return false;
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max());
    const auto n = v.get<std::int64_t>();
    return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
}

// Reads one copy of the file; none when it is missing or damaged (damage is logged).
std::optional<std::map<std::string, Value>> ReadCopy(const std::filesystem::path& path) {
    try {
        const auto text = TryReadFileText(path);
        if (!text) return std::nullopt;
        auto doc = ParseJsonInput(*text);
        std::map<std::string, Value> values;
        auto damaged = [&](const std::string& key, const nlohmann::json& v, const char* expected) {
            Log::Error("PlayerPrefs: " + path.string() + ": the entry \"" + key.substr(0, 64) + "\" is damaged (" +
                       v.dump().substr(0, 64) + " is not " + expected + "), skipped");
        };
        for (auto& [key, v] : doc.at("ints").items()) {
            if (FitsInt(v)) {
                values[key] = int(v.get<std::int64_t>());
            } else {
                damaged(key, v, "an int");
            }
        }
        for (auto& [key, v] : doc.at("strings").items()) {
            if (v.is_string()) {
                values[key] = v.get<std::string>();
            } else {
                damaged(key, v, "a text");
            }
        }
        return values;
    } catch (const std::exception& e) {
        Log::Error("PlayerPrefs: " + path.string() + " is damaged (" + e.what() + ")");
        return std::nullopt;
    }
}

// The preferences as the file holds them, with the place of that save in the order of
// saves. Made on the main thread; written on any.
struct Snapshot {
    std::filesystem::path path, backup;
    std::string text;
    std::uint64_t order = 0;
};

// Writes the snapshot unless a later one of the same file was written already; answers
// why it failed, "" on success. One writer at a time: the copies share their temp file.
std::string Write(const Snapshot& snapshot) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::uint64_t> written;  // the last order written, per file
    std::lock_guard lock(mutex);
    std::uint64_t& last = written[snapshot.path];
    if (snapshot.order <= last) return "";
    try {
        // The current file becomes the previous good copy; the new one replaces it.
        WriteFileAtomically(snapshot.path, snapshot.text, snapshot.backup);
        last = snapshot.order;
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

void ReportFailure(const std::string& error) {
    if (!error.empty()) Log::Error("PlayerPrefs: saving failed: " + error);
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
    auto it = values.find(Valid(key));
    if (it == values.end() || !std::holds_alternative<int>(it->second)) return defaultValue;
    return std::get<int>(it->second);
}

void PlayerPrefs::SetInt(const std::string& key, int value) { Loaded().values[Stored(key, "key")] = value; }

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    auto& values = Loaded().values;
    auto it = values.find(Valid(key));
    if (it == values.end() || !std::holds_alternative<std::string>(it->second)) return defaultValue;
    return std::get<std::string>(it->second);
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    Loaded().values[Stored(key, "key")] = Stored(value, "text");
}
bool PlayerPrefs::HasKey(const std::string& key) { return Loaded().values.count(Valid(key)) != 0; }
void PlayerPrefs::DeleteKey(const std::string& key) { Loaded().values.erase(Valid(key)); }
void PlayerPrefs::DeleteAll() { Loaded().values.clear(); }

namespace {

// None when the values cannot be written as the file's text (the failure is logged).
std::optional<Snapshot> TakeSnapshot() {
    static std::uint64_t made = 0;  // main thread
    nlohmann::json doc = {{"ints", nlohmann::json::object()}, {"strings", nlohmann::json::object()}};
    for (auto& [key, value] : Loaded().values) {
        if (auto* i = std::get_if<int>(&value)) doc["ints"][key] = *i;
        else doc["strings"][key] = std::get<std::string>(value);
    }
    try {
        return Snapshot{PlayerPrefs::FilePath(), BackupPath(), doc.dump(1), ++made};
    } catch (const std::exception& e) {
        ReportFailure(e.what());
        return std::nullopt;
    }
}

}  // namespace

void PlayerPrefs::Save() {
    if (auto snapshot = TakeSnapshot()) ReportFailure(Write(*snapshot));
}

Task<void> PlayerPrefs::SaveAsync() {
    auto snapshot = TakeSnapshot();
    if (!snapshot) co_return;
    auto write = RunOnWorker([snapshot = std::move(*snapshot)] { return Write(snapshot); });
    ReportFailure(co_await write);
}

}  // namespace engine
