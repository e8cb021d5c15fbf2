#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"

namespace ostrin::test {

// A folder below the system temp folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes a whole file (through the core's file helpers), making its folders first.
void WriteTextFile(const std::filesystem::path& path, std::string_view text);

// Records every log message while it lives.
class LogCapture {
public:
    struct Entry {
        engine::LogType type;
        std::string text;
    };
    LogCapture();
    ~LogCapture();
    const std::vector<Entry>& entries() const { return entries_; }
    // Messages of one kind whose text contains the fragment.
    std::size_t Count(engine::LogType type, const std::string& fragment = "") const;
    bool Contains(const std::string& fragment) const;

private:
    std::vector<Entry> entries_;
    engine::Log::HookId hook_;
};

// Base fixture: a manual-clock frame loop, a temp persistent folder in the device
// profile, fresh preferences, a log capture, and every single instance of the engine
// and the boot layer as at start-up (engine::ResetProcessState, before and after).
class EngineTest : public ::testing::Test {
protected:
    EngineTest();
    ~EngineTest() override;

    // The profile the fixture installed; change it and call ApplyProfile().
    engine::DeviceProfile profile;
    void ApplyProfile();

    TempDir temp;
    LogCapture log;
    std::unique_ptr<engine::FrameLoop> loop;
};

}  // namespace ostrin::test
