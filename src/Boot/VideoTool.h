#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Event.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Ref.h"
#include "engine/video/AudioSource.h"
#include "engine/video/RenderTexture.h"
#include "engine/video/VideoClip.h"
#include "engine/video/VideoPlayer.h"

namespace Ostrin::RunTime::Boot {

// Plays one video into a pooled temporary render texture that a UI image can show, with
// every audio track of the video routed to one audio source on the same object. Reports
// the first decoded frame (preparedCB) and the end of playback (completeCB): the end of
// the clip, a player error, or in loop mode every frame once playDuration seconds of real
// time have passed since the start. Main thread only.
class VideoTool : public engine::Component {
public:
    using PreparedCallback = std::function<void(engine::VideoPlayer*)>;
    using CompleteCallback = std::function<void()>;

    // Plays clip; answers the texture the player draws into, sized to the clip (width and
    // height are not used), or null when the clip reports no positive size.
    std::shared_ptr<engine::RenderTexture> PlayOnRT(std::shared_ptr<engine::VideoClip> clip, bool isLoop,
                                                    std::int32_t width, std::int32_t height, float playDuration,
                                                    float alpha, float speed, PreparedCallback preparedCB,
                                                    CompleteCallback completeCB, float volume);
    // Plays from an address; always answers null: the texture is made once the player has
    // been prepared, with the video's own size, and is the target texture of the player
    // that preparedCB receives.
    std::shared_ptr<engine::RenderTexture> PlayOnRT(const std::string& url, bool isLoop, std::int32_t width,
                                                    std::int32_t height, float playDuration, float alpha, float speed,
                                                    PreparedCallback preparedCB, CompleteCallback completeCB,
                                                    float volume);
    // Stops playback, gives the texture back, destroys the player (the audio source stays,
    // stopped) and drops the callbacks: none of them is called again.
    void OnRelease();

    // The first component of type T on go, or a new one.
    template <class T>
    static T& AddMissingComponent(engine::GameObject& go) {
        if (T* existing = go.GetComponent<T>()) return *existing;
        return go.AddComponent<T>();
    }

    engine::Ref<engine::VideoPlayer> vdo;
    engine::Ref<engine::AudioSource> aud;
    float playDuration = 0;
    CompleteCallback completeCB;
    PreparedCallback preparedCB;
    bool isPlaying = false;
    std::string url;
    std::shared_ptr<engine::RenderTexture> rt;
    bool isLoop = false;
    float timer = 0;

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    // The handlers' subscriptions on one player.
    struct Subscriptions {
        engine::Ref<engine::VideoPlayer> player;
        engine::Event<engine::VideoPlayer*>::ListenerId prepareCompleted = 0;
        engine::Event<engine::VideoPlayer*, std::int64_t>::ListenerId frameReady = 0;
        engine::Event<engine::VideoPlayer*>::ListenerId loopPointReached = 0;
        engine::Event<engine::VideoPlayer*, const std::string&>::ListenerId errorReceived = 0;
    };

    // The steps both forms of PlayOnRT share: before the source is set (taking the
    // player, keeping the arguments), and after the texture step (picture, sound, pace,
    // start).
    engine::VideoPlayer& TakePlayer(bool isLoop, float playDuration, PreparedCallback preparedCB,
                                    CompleteCallback completeCB);
    void StartPlayer(engine::VideoPlayer& player, float alpha, float speed, float volume,
                     const engine::VideoClip* clip, bool playOnAwake);

    void EnsureRenderTexture(int width, int height);
    void SetupAudioOutput(engine::VideoPlayer& player, float volume, const engine::VideoClip* clip);
    void BeginPlay(engine::VideoPlayer& player, bool playOnAwake);
    void UnregisterVideoEvents(engine::VideoPlayer* player);
    void ReleaseTexture();

    void OnPrepareCompleted(engine::VideoPlayer* player);
    void OnFirstFrameReady(engine::VideoPlayer* player, std::int64_t frameIndex);
    void OnLoopPointReached(engine::VideoPlayer* player);
    void OnErrored(engine::VideoPlayer* player, const std::string& message);

    Subscriptions subscriptions_;
};

}  // namespace Ostrin::RunTime::Boot
