// The stored preferences file: loaded as the engine loads it at the first access, read,
// changed and saved again.
#include <cstdint>
#include <filesystem>
#include <span>
#include <unistd.h>

#include "engine/app/Application.h"
#include "engine/app/PlayerPrefs.h"
#include "engine/core/FileIo.h"
#include "engine/core/Log.h"

using engine::PlayerPrefs;

namespace {

// A private persistent data folder for this process.
void UseScratchFolder() {
    static const bool ready = [] {
        const auto folder = std::filesystem::temp_directory_path() / ("ostrin-fuzz-prefs-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        engine::DeviceProfile profile;
        profile.persistentDataPath = folder;
        engine::Application::SetProfile(profile);
        engine::Log::SetConsoleEnabled(false);  // damaged files are logged on every run
        return true;
    }();
    (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UseScratchFolder();
    std::filesystem::remove(PlayerPrefs::FilePath().string() + ".bak");
    engine::WriteFileBytes(PlayerPrefs::FilePath(), std::span(data, size));
    PlayerPrefs::Reload();
    (void)PlayerPrefs::GetInt("LOCALTIONVERSION");
    (void)PlayerPrefs::GetString("Language");
    PlayerPrefs::SetInt("privacyPolicyAgree", 1);
    PlayerPrefs::Save();
    PlayerPrefs::Reload();
    if (PlayerPrefs::GetInt("privacyPolicyAgree") != 1) __builtin_trap();
    return 0;
}
