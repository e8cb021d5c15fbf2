/*
 * Builds and clears the surroundings of an engine test: a folder of its own, a recorder of log
 * messages and a fixture whose device profile points into that folder. The folder and the recorder
 * are members of the fixture, so they exist before its constructor body runs and go after its
 * destructor body.
 */
#include "support/EngineTest.h"

#include "engine/core/FileIo.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "engine/app/PlayerPrefs.h"
#include "engine/core/ProcessState.h"

namespace ostrin::test {

void WriteTextFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    engine::WriteFileBytes(path, text);
}

TempDir::TempDir() {
    // The process id keeps parallel test processes apart, the counter the folders of one process.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("ostrin-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids come round again, so a folder left under this name is cleared first.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {
std::mutex captureMutex;
}

LogCapture::LogCapture() {
    hook_ = engine::Log::AddMessageHook([this](const std::string& text, const std::string&, engine::LogType type) {
        std::lock_guard lock(captureMutex);
        entries_.push_back({type, text});
    });
}

LogCapture::~LogCapture() { engine::Log::RemoveMessageHook(hook_); }

std::size_t LogCapture::Count(engine::LogType type, const std::string& fragment) const {
    std::lock_guard lock(captureMutex);
    std::size_t n = 0;
    for (auto& e : entries_) n += e.type == type && e.text.find(fragment) != std::string::npos;
    return n;
}

bool LogCapture::Contains(const std::string& fragment) const {
    std::lock_guard lock(captureMutex);
    for (auto& e : entries_) {
        if (e.text.find(fragment) != std::string::npos) return true;
    }
    return false;
}

EngineTest::EngineTest() {
    // Reset before installing anything, so that the reset cannot undo the profile or loop.
    engine::ResetProcessState();
    profile.persistentDataPath = temp / "persistent";
    profile.streamingAssetsPath = temp / "streaming";
    ApplyProfile();
    loop = std::make_unique<engine::FrameLoop>(engine::FrameLoop::ClockMode::Manual);
}

EngineTest::~EngineTest() {
    loop.reset();
    engine::ResetProcessState();
    engine::PlayerPrefs::Reload();
}

void EngineTest::ApplyProfile() {
    engine::Application::SetProfile(profile);
    engine::PlayerPrefs::Reload();
}

}  // namespace ostrin::test
