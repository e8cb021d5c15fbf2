// The boot from the end of its opening to the hand-over, with everything in the cache:
// the boot scene on the real-time loop at 60 frames a second, over the demo's built-in
// resources, against the dev server (the channel server on its fixed HTTPS port, the demo
// package's CDN tree and the analytics sink on a free port), on a data folder that a
// first boot has filled.
//
// The time runs from the moment the boot window reaches its Version phase (the last
// step of the health notice: the opening is over) to the end of the frame in which the
// logic root is instantiated (the hand-over). The reference, measured in the same run,
// is the least the boot's steps allow on that road: the two fades of the update check
// (0.1 s each), one frame for each network step, and the same requests made one after
// another by curl, each on a new connection, TLS included, trusting what the boot
// trusts.
//
// Each boot runs in a process of its own (this program started again with --boot): the
// code runtime keeps a loaded library and its metadata until the process ends, so only
// a fresh process loads the game code as a start of the game does.
//
// Prints boot.handover_cached (ms against the reference) and its parts as PART lines;
// BENCH_LOG=1 shows the boots' logs, BENCH_TIMELINE=1 each boot's steps.
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "BenchSupport.h"
#include "Boot/BootLibrary.h"
#include "Boot/BootWindow.h"
#include "Boot/Booter.h"
#include "devserver/DevServer.h"
#include "engine/android/JavaBridge.h"
#include "engine/app/Application.h"
#include "engine/app/PlayerPrefs.h"
#include "engine/app/Resources.h"
#include "engine/core/FileIo.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Wait.h"
#include "engine/net/HttpSettings.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/sdk/AppStore.h"
#include "engine/sdk/CrashReportService.h"
#include "engine/ui/Camera.h"
#include "support/PortLock.h"

extern char** environ;

using namespace benchsupport;
using namespace Ostrin::RunTime::Boot;

namespace {

constexpr int kRuns = 7;
constexpr double kFrameRate = 60;
constexpr double kFadeSeconds = 0.1 + 0.1;  // the background, then the progress block
constexpr int kFadeFrames = 12;              // the same at 60 frames a second
constexpr double kGuardSeconds = 60;

// ---- one boot, in its own process ---------------------------------------------------

// What a boot process reports, one line each, times in seconds on its own clock:
//   mark <time> <frame> <log text>     every log message of the main thread
//   opening <time> <frame>             the boot window reached its Version phase
//   handover <time> <frame>            the end of the frame that made the logic root
engine::Task<void> NoteOpeningEnd(Clock::time_point origin) {
    co_await engine::WaitUntil([] { return BootWindow::instance().curPhase() == BootPhase::Version; });
    std::printf("opening %.6f %lld\n", Seconds(Clock::now() - origin), (long long)engine::FrameLoop::Current().frameCount());
}

int RunOneBoot(const fs::path& resources, const fs::path& device, const fs::path& caFile) {
    engine::Log::SetConsoleEnabled(std::getenv("BENCH_LOG") != nullptr);
    engine::DeviceProfile profile;
    profile.platform = engine::RuntimePlatform::Android;
    profile.internetReachability = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
    profile.persistentDataPath = device / "persistent";
    profile.streamingAssetsPath = device / "streaming";
    engine::Application::SetProfile(profile);
    engine::PlayerPrefs::Reload();
    engine::Resources::SetRoot(resources);
    engine::HttpSettings::SetExtraCaFile(caFile);
    engine::android::JavaRuntime::Reset();
    engine::CrashReportService::Install();
    engine::AppStore::Reset();

    const auto origin = Clock::now();
    engine::FrameLoop loop(engine::FrameLoop::ClockMode::RealTime);
    BootLibrary::Register();
    bool handedOver = false, gameLogicRuns = false;
    const auto hook = engine::Log::AddMessageHook([&](const std::string& text, const std::string&, engine::LogType) {
        std::string line = text;
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::printf("mark %.6f %lld %s\n", Seconds(Clock::now() - origin), (long long)loop.frameCount(), line.c_str());
        if (text.rfind("GameLogic: ", 0) == 0) gameLogicRuns = true;
    });
    engine::SceneManager::LoadScene("Boot", [] {
        auto& ui = engine::GameObject::Create("UIRoot");
        engine::GameObject::Create("UICamera", &ui.transform()).AddComponent<engine::Camera>();
        engine::GameObject::Create("Booter").AddComponent<Booter>();
    });
    loop.routines().StartRoutine(NoteOpeningEnd(origin));
    loop.AddSystem(engine::FrameOrder::EndOfFrame, [&] {
        const double now = Seconds(Clock::now() - origin);
        if (!handedOver && engine::GameObject::Find("logicroot")) {
            handedOver = true;
            std::printf("handover %.6f %lld\n", now, (long long)loop.frameCount());
        }
        if (handedOver && gameLogicRuns) loop.Quit(0);  // the game logic has started: the boot is over
        if (now > kGuardSeconds) loop.Quit(1);
    });
    const int code = loop.Run(kFrameRate);
    engine::Log::RemoveMessageHook(hook);
    std::fflush(stdout);
    if (code != 0) std::fprintf(stderr, "bench_boot_handover: the boot did not reach the game logic in %.0f s\n", kGuardSeconds);
    return code;
}

// ---- the parent: servers, boots, curl -------------------------------------------------

struct Mark {
    double at;
    std::int64_t frame;
    std::string text;
};

struct BootRun {
    double opening = -1, handover = -1;
    std::int64_t openingFrame = 0, handoverFrame = 0;
    std::vector<Mark> marks;

    // The time of the first message after the opening that starts with the text.
    double At(const std::string& prefix) const {
        for (const auto& mark : marks)
            if (mark.at >= opening && mark.text.rfind(prefix, 0) == 0) return mark.at;
        throw std::runtime_error("the boot logged no \"" + prefix + "\" after its opening");
    }
};

BootRun ParseBoot(const std::string& output) {
    BootRun run;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        double at = 0;
        long long frame = 0;
        words >> kind >> at >> frame;
        if (kind == "opening") {
            run.opening = at, run.openingFrame = frame;
        } else if (kind == "handover") {
            run.handover = at, run.handoverFrame = frame;
        } else if (kind == "mark") {
            std::string text;
            std::getline(words >> std::ws, text);
            run.marks.push_back({at, frame, text});
        }
    }
    if (run.opening < 0 || run.handover < 0) throw std::runtime_error("a boot ended before its hand-over");
    return run;
}

// Runs one boot in a new process of this program; answers what it reported.
BootRun BootInChild(const fs::path& self, const fs::path& resources, const fs::path& device, const fs::path& caFile) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {self.string(), "--boot", resources.string(), device.string(), caFile.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start a boot process");
    }
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a boot process failed");
    return ParseBoot(output);
}

// The build settings of the demo, pointing at the dev server's CDN.
void WriteResources(const fs::path& folder, const std::string& cdnRoot) {
    fs::copy(fs::path(OSTRIN_SOURCE_DIR) / "demo" / "resources", folder, fs::copy_options::recursive);
    engine::WriteFileBytes(folder / "ResourceServiceSettings.json",
                           R"({"milestoneCode": 1, "releaseCode": 0, "debugCode": 0, "Channel": "official", "openBIReport": true, "cdnRoot": ")" +
                               cdnRoot + R"("})");
}

// A request of the road as a server received it: its address and the headers of the
// game's own (the signature of the channel request).
struct RoadRequest {
    std::string url;
    std::vector<std::string> headers;
};

// The requests the boot waited for, in the order it made them: the channel request,
// then the CDN's (the analytics report is sent without waiting and stays out).
std::vector<RoadRequest> RoadRequests(const ostrin::loopback::LoopbackServer& channel, std::size_t channelFrom,
                                      const ostrin::loopback::LoopbackServer& cdn, std::size_t cdnFrom) {
    std::vector<RoadRequest> road;
    auto add = [&](const ostrin::loopback::LoopbackServer& server, std::size_t from) {
        const auto requests = server.requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            if (requests[i].method != "GET") continue;
            RoadRequest request{server.Url(requests[i].target), {}};
            for (const auto& [name, value] : requests[i].headers)
                if (name.rfind("X-", 0) == 0) request.headers.push_back(name + ": " + value);
            road.push_back(std::move(request));
        }
    };
    add(channel, channelFrom);
    add(cdn, cdnFrom);
    return road;
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The road's requests one after another, each on a new connection; answers the seconds.
double FetchOneAfterAnother(const std::vector<RoadRequest>& road, const fs::path& caBundle) {
    const auto start = Clock::now();
    for (const auto& request : road) {
        CURL* easy = curl_easy_init();
        curl_slist* headers = nullptr;
        for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(easy, CURLOPT_CAINFO, caBundle.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        const CURLcode result = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        if (result != CURLE_OK || status >= 400) {
            throw std::runtime_error("curl: " + request.url + ": " + curl_easy_strerror(result) + ", status " + std::to_string(status));
        }
    }
    return Seconds(Clock::now() - start);
}

// What the boot trusts: the system's certificates and the channel server's.
fs::path WriteTrustedCertificates(const fs::path& folder, const fs::path& channelCertificate) {
    std::string bundle;
    CURL* easy = curl_easy_init();
    char* systemBundle = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &systemBundle);
    if (systemBundle) bundle = engine::ReadFileText(systemBundle);
    curl_easy_cleanup(easy);
    const fs::path path = folder / "trusted.pem";
    engine::WriteFileBytes(path, bundle + "\n" + engine::ReadFileText(channelCertificate));
    return path;
}

// One boot's time and how it divides, in seconds.
struct BootSplit {
    double total, fades, network, code, other;
    std::int64_t frames;
};

BootSplit SplitOf(const BootRun& run) {
    BootSplit parts{};
    parts.total = run.handover - run.opening;
    const double fadesDone = run.At("当前渠道: ");
    const double channelSent = run.At("服务器列表地址:");
    const double channelIn = run.At("服务器列表内容:");
    const double versionIn = run.At("本地程序版本号:");
    const double packageReady = run.At("[DefaultPackage] 初始化成功");
    const double packageVersionIn = run.At("[DefaultPackage]远端最新版本为: ");
    const double manifestIn = run.At("[DefaultPackage] cache clean-up removed ");
    parts.fades = fadesDone - run.opening;
    // From each request sent to its answer handled: the channel configuration, the
    // version record, the package version, the manifest (its check record; the manifest
    // itself comes from the cache, and the clean-up follows).
    parts.network = (channelIn - channelSent) + (versionIn - channelIn) + (packageVersionIn - packageReady) +
                    (manifestIn - packageVersionIn);
    // Supplementary metadata, the game logic library, the scene root and the logic root.
    parts.code = run.handover - manifestIn;
    parts.other = parts.total - parts.fades - parts.network - parts.code;
    parts.frames = run.handoverFrame - run.openingFrame;
    return parts;
}

void PrintTimeline(const BootRun& run) {
    std::fprintf(stderr, "boot: opening over at frame %lld\n", (long long)run.openingFrame);
    for (const auto& mark : run.marks) {
        if (mark.at < run.opening) continue;
        std::fprintf(stderr, "  %+8.2f ms  frame %+3lld  %.90s\n", (mark.at - run.opening) * 1000,
                     (long long)(mark.frame - run.openingFrame), mark.text.c_str());
    }
    std::fprintf(stderr, "  %+8.2f ms  frame %+3lld  hand-over\n", (run.handover - run.opening) * 1000,
                 (long long)(run.handoverFrame - run.openingFrame));
}

void PrintPart(const char* part, double value, const char* unit, double reference) {
    std::printf("PART boot.handover_cached.%s %.2f %s ref=%.2f\n", part, value, unit, reference);
}

template <class Field>
double MedianOf(const std::vector<BootSplit>& all, Field field) {
    std::vector<double> values;
    for (const auto& parts : all) values.push_back(double(parts.*field));
    return Median(values);
}

int RunBench(const fs::path& self) {
    engine::Log::SetConsoleEnabled(std::getenv("BENCH_LOG") != nullptr);
    const bool timeline = std::getenv("BENCH_TIMELINE") != nullptr;
    WorkFolder work("boot-handover");
    // The boot's channel address names port 9001: the test suites use it too.
    ostrin::test::PortLock channelPort(9001);
    ostrin::devserver::DevServerOptions options;
    options.cdnFolder = OSTRIN_DEMO_CDN;
    options.cdnPort = 0;
    options.certificateFile = work.path() / "channel-ca.pem";
    std::unique_ptr<ostrin::devserver::DevServer> started;
    for (int tries = 0;; ++tries) {
        started = std::make_unique<ostrin::devserver::DevServer>(options, [](const std::string&) {});
        if (started->channelPort() == 9001) break;
        // Taken by a process outside the lock (a dev server run by hand): wait for it.
        started.reset();
        if (tries == 0) std::fprintf(stderr, "bench_boot_handover: port 9001 is taken; waiting for it\n");
        if (tries == 300) throw std::runtime_error("port 9001 stayed taken: the channel server cannot serve the boot");
        ::sleep(1);
    }
    ostrin::devserver::DevServer& server = *started;
    const fs::path resources = work.path() / "resources";
    const fs::path device = work.path() / "device";
    WriteResources(resources, server.CdnUrl("/cdn"));
    const fs::path trusted = WriteTrustedCertificates(work.path(), server.certificateFile());

    // The first start brings everything into the cache.
    BootInChild(self, resources, device, server.certificateFile());

    std::vector<BootSplit> boots;
    std::vector<double> curlSeconds;
    std::size_t networkSteps = 0;
    std::vector<RoadRequest> road;
    auto boot = [&] {
        const std::size_t channelFrom = server.channelServer().requests().size();
        const std::size_t cdnFrom = server.cdnServer().requests().size();
        const BootRun run = BootInChild(self, resources, device, server.certificateFile());
        road = RoadRequests(server.channelServer(), channelFrom, server.cdnServer(), cdnFrom);
        for (const auto& request : road) {
            if (request.url.ends_with(".bundle")) throw std::runtime_error("a cached boot downloaded " + request.url);
        }
        if (networkSteps != 0 && road.size() != networkSteps) throw std::runtime_error("the boots made different requests");
        networkSteps = road.size();
        if (timeline) PrintTimeline(run);
        boots.push_back(SplitOf(run));
    };
    // Turn about, the order swapped every round; curl repeats the last boot's requests.
    boot();
    curlSeconds.push_back(FetchOneAfterAnother(road, trusted));
    for (int round = 1; round < kRuns; ++round) {
        if (round % 2) {
            curlSeconds.push_back(FetchOneAfterAnother(road, trusted));
            boot();
        } else {
            boot();
            curlSeconds.push_back(FetchOneAfterAnother(road, trusted));
        }
    }

    const double frame = 1 / kFrameRate;
    const double curl = Median(curlSeconds);
    const double waitFrames = double(networkSteps) * frame;
    const double reference = kFadeSeconds + waitFrames + curl;
    std::fprintf(stderr,
                 "bench_boot_handover: %d cached boots; %zu network steps; curl %.2f ms for the same requests; "
                 "network = request sent to answer handled, with the frame each answer waits for; other = the store "
                 "account query and the package's initialisation\n",
                 kRuns, networkSteps, curl * 1000);
    PrintBench("boot.handover_cached", MedianOf(boots, &BootSplit::total) * 1000, "ms", reference * 1000);
    PrintPart("fades", MedianOf(boots, &BootSplit::fades) * 1000, "ms", kFadeSeconds * 1000);
    PrintPart("network", MedianOf(boots, &BootSplit::network) * 1000, "ms", (waitFrames + curl) * 1000);
    PrintPart("code_loading", MedianOf(boots, &BootSplit::code) * 1000, "ms", 0);
    PrintPart("other", MedianOf(boots, &BootSplit::other) * 1000, "ms", 0);
    PrintPart("frames", MedianOf(boots, &BootSplit::frames), "frames", double(kFadeFrames) + double(networkSteps));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5 && std::strcmp(argv[1], "--boot") == 0) return RunOneBoot(argv[2], argv[3], argv[4]);
        return RunBench(fs::canonical("/proc/self/exe"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_boot_handover: %s\n", e.what());
        return 1;
    }
}
