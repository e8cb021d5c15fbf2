#pragma once
#include <filesystem>
#include <string>

#include "engine/core/Task.h"

namespace engine {

// Stored key-value preferences: integers and texts, kept in one file in the persistent
// data folder and written atomically on Save. A damaged file is reported in the log and
// the previous good copy is used instead.
class PlayerPrefs {
public:
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    static void Save();
    // Saves the preferences as they are now without holding the main thread while the
    // disk flushes: the file is written on a worker, and the task ends once it is stored
    // (a failure is logged, as with Save). Saves reach the file in the order they were
    // made: an earlier one that ends late never replaces a later one.
    static Task<void> SaveAsync();

    // The file the preferences live in (in the current profile's persistent data folder).
    static std::filesystem::path FilePath();
    // Forgets what is in memory; the next access reads the file again.
    static void Reload();
};

}  // namespace engine
