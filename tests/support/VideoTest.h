#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "engine/app/Resources.h"
#include "engine/scene/GameObject.h"
#include "engine/video/VideoClip.h"
#include "support/EngineTest.h"

namespace ostrin::test {

// The tiny clips of tests/fixtures/video as the built-in resources: "one_track_64x48",
// "silent_64x48" (no audio) and "three_tracks_32x24", each 1 s at 10 frames a second.
class VideoTest : public EngineTest {
protected:
    VideoTest() : previousRoot_(engine::Resources::root()) { engine::Resources::SetRoot(fixtures()); }
    ~VideoTest() override { engine::Resources::SetRoot(previousRoot_); }

    static std::filesystem::path fixtures() { return std::filesystem::path(OSTRIN_SOURCE_DIR) / "tests/fixtures/video"; }

    std::shared_ptr<engine::VideoClip> Clip(const std::string& name) {
        auto clip = engine::VideoClip::Load(name);
        EXPECT_TRUE(clip) << name;
        return clip;
    }
    // A clip whose file is gone once it has been probed: playing it fails.
    std::shared_ptr<engine::VideoClip> VanishedClip() {
        const auto copy = temp / "vanishing.mp4";
        std::filesystem::copy_file(fixtures() / "one_track_64x48.mp4", copy);
        auto clip = engine::VideoClip::Open("vanishing", copy);
        std::filesystem::remove(copy);
        return clip;
    }
    // Steps frames of 1/60 s until done holds; false after 20 s of frames.
    bool Until(const std::function<bool()>& done) { return loop->StepUntil(done, 1.0 / 60, std::chrono::seconds(30), 1200); }

private:
    std::filesystem::path previousRoot_;
};

}  // namespace ostrin::test
