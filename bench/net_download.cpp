// Downloads to disk over loopback, beside the curl command-line tool in the same run:
// 1000 files of 200 KiB and one file of 512 MiB, 10 requests at a time, while the frame
// loop runs at 60 frames a second. The server runs in a child process so that its
// buffers do not count against the client's memory.
//
//   bench_net_download [--rounds N] [--small-count N] [--small-kib N] [--large-mib N]
//
// Prints net.small_files and net.large_file (MiB/s against curl), net.max_frame (the
// longest frame of every download of ours, against 20 ms) and net.large_file_memory (peak
// resident growth during the large download, against 32 MiB). Figures are medians over
// the rounds; ours and curl take turns going first.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/FileIo.h"
#include "engine/core/Log.h"
#include "engine/net/WebRequest.h"
#include "ServerProcess.h"

// Writes two sets of source files once, then downloads each set in every round by two routes:
// DownloadWithEngine in this process and DownloadWithCurl in a spawned one. MakeCase gives both
// routes the same addresses but separate target folders. Each route checks the size of every file
// before it returns, so a failed or short transfer ends the program instead of yielding a figure.
// One resident-size reading, taken before the first download, is the baseline for all rounds, and
// targets are deleted after each run.
extern char** environ;

namespace fs = std::filesystem;
using benchsupport::Median;
using benchsupport::PrintBench;
using benchsupport::ServerProcess;
using benchsupport::WorkFolder;
using Clock = std::chrono::steady_clock;

namespace {

// Sets both the engine's queue and curl's --parallel-max, so the two sides are compared at the
// same concurrency.
constexpr int kParallel = 10;
constexpr double kFrameBudgetMs = 20;
constexpr double kMemoryBudgetMiB = 32;

struct Options {
    int rounds = 3;
    int smallCount = 1000;
    std::size_t smallBytes = 200 * 1024;
    std::size_t largeBytes = std::size_t(512) << 20;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        // strtol gives 0 for text without leading digits, so a word in place of a number is
        // refused here along with zero and negatives.
        if (value <= 0) throw std::invalid_argument("bad value for " + name);
        if (name == "--rounds") options.rounds = int(value);
        else if (name == "--small-count") options.smallCount = int(value);
        else if (name == "--small-kib") options.smallBytes = std::size_t(value) * 1024;
        else if (name == "--large-mib") options.largeBytes = std::size_t(value) << 20;
        else throw std::invalid_argument("unknown option " + name);
    }
    return options;
}

// size bytes of noise from the seed.
void WriteNoise(const fs::path& path, std::size_t size, std::uint64_t seed) {
    const engine::UniqueFd out = engine::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    // 2^17 words of 8 bytes make a 1 MiB block. It is refilled before each write, so a 512 MiB
    // file takes 512 different blocks, while a 200 KiB file uses only the start of one.
    std::vector<std::uint64_t> block(1 << 17);
    // The shifts and xors below map a zero state to zero for ever; adding 1 keeps seed 0 from
    // giving a file of zeros.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t written = 0; written < size;) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const std::size_t n = std::min(size - written, block.size() * sizeof(std::uint64_t));
        engine::WriteAll(out.get(), std::span(reinterpret_cast<const std::uint8_t*>(block.data()), n), path.string());
        written += n;
    }
}

struct Job {
    std::string url;
    fs::path target;
    std::size_t size;
};

// Reads one field of the kernel's status text, its name given with the colon. The newline in the
// search ties the match to the start of a line, strtod skips the padding and stops at the unit,
// and KiB become MiB: "VmRSS:   20480 kB" gives 20. A field that is not there gives 0.
double ResidentMiB(const char* field) {
    const std::string status = engine::ReadFileText("/proc/self/status");
    const auto at = status.find(std::string("\n") + field);
    if (at == std::string::npos) return 0;
    return std::strtod(status.c_str() + at + 1 + std::strlen(field), nullptr) / 1024.0;
}

// Starts a new peak of the resident size (VmHWM); false where the kernel cannot.
bool ResetPeakResident() {
    try {
        engine::WriteFileBytes("/proc/self/clear_refs", "5");
    } catch (const std::runtime_error&) {
        return false;
    }
    // After a real reset the peak has fallen back to about the current size. A peak still well
    // above it means the write had no effect; the 1 MiB of slack allows for growth between the two
    // readings.
    return ResidentMiB("VmHWM:") <= ResidentMiB("VmRSS:") + 1;
}

struct OurRun {
    double seconds = 0;
    double maxFrameMs = 0;
    double peakGrowthMiB = 0;
};

// Peak resident growth is measured against the size before the first download of the
// run, so that what earlier downloads left allocated counts too.
OurRun DownloadWithEngine(const std::vector<Job>& jobs, double residentBefore) {
    engine::FrameLoop loop(engine::FrameLoop::ClockMode::RealTime);
    const bool peakKnown = ResetPeakResident();
    // Used only where the peak cannot be reset: the largest value seen at a frame's end then
    // stands in for the kernel's own peak, and can miss a spike within a frame.
    double sampledPeak = ResidentMiB("VmRSS:");

    const auto start = Clock::now();
    // Declared before the requests, so that on return or on an exception the requests are
    // destroyed first and the queue after them.
    engine::WebRequestQueue queue(kParallel);
    std::vector<std::unique_ptr<engine::WebRequest>> requests;
    requests.reserve(jobs.size());
    for (const Job& job : jobs) {
        requests.push_back(engine::WebRequest::Get(job.url));
        requests.back()->DownloadToFile(job.target);
        requests.back()->SendWebRequest(queue);
    }
    std::size_t finished = 0;
    loop.AddSystem(engine::FrameOrder::EndOfFrame, [&] {
        if (!peakKnown) sampledPeak = std::max(sampledPeak, ResidentMiB("VmRSS:"));
        while (finished < requests.size() && requests[finished]->isDone()) ++finished;
        if (finished == requests.size()) loop.Quit();
    });
    loop.ResetMaxFrameDuration();
    loop.Run(60);
    OurRun run;
    // Taken before the files are checked, so checking costs no measured time. The end is noticed
    // only at the end of a frame, so the figure can include part of a frame's wait.
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.maxFrameMs = loop.maxFrameDuration() * 1000;
    run.peakGrowthMiB = (peakKnown ? ResidentMiB("VmHWM:") : sampledPeak) - residentBefore;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& request = *requests[i];
        // The result is tested first: file_size throws for a missing file, which would hide the
        // request's own error text.
        if (request.result() != engine::WebRequestResult::Success || fs::file_size(jobs[i].target) != jobs[i].size) {
            throw std::runtime_error("download of " + jobs[i].url + " failed: " + request.error());
        }
    }
    return run;
}

// The addresses and targets go into a config file, each url line followed by its output line,
// which keeps a thousand pairs off the command line. The file is written before the clock starts;
// starting the curl process is part of the time.
double DownloadWithCurl(const std::vector<Job>& jobs, const fs::path& configFile) {
    std::string config;
    for (const Job& job : jobs) config += "url = \"" + job.url + "\"\noutput = \"" + job.target.string() + "\"\n";
    engine::WriteFileBytes(configFile, config);
    std::vector<std::string> args = {"curl", "--parallel", "--parallel-max", std::to_string(kParallel),
                                     "--silent", "--no-progress-meter", "--show-error", "--fail", "--config", configFile.string()};
    // These pointers lead into the strings of args, which must stay unchanged until the process
    // has been spawned.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start curl");
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
    for (const Job& job : jobs) {
        if (fs::file_size(job.target) != job.size) throw std::runtime_error("curl left " + job.target.string() + " short");
    }
    return seconds;
}

struct Case {
    std::vector<Job> ours, curl;
    std::size_t totalBytes = 0;
};

Case MakeCase(const ServerProcess& server, const fs::path& work, const std::string& name, int count, std::size_t size) {
    Case result;
    fs::create_directories(work / "source" / name);
    fs::create_directories(work / "ours" / name);
    fs::create_directories(work / "curl" / name);
    for (int i = 0; i < count; ++i) {
        const std::string file = name + "/" + std::to_string(i) + ".bin";
        // Seeds differ within a set, so its files differ in content: with 204800 bytes, file 3
        // gets seed 204803.
        WriteNoise(work / "source" / file, size, std::uint64_t(i) + size);
        result.ours.push_back({server.Url("/files/" + file), work / "ours" / file, size});
        result.curl.push_back({server.Url("/files/" + file), work / "curl" / file, size});
        result.totalBytes += size;
    }
    return result;
}

void RemoveTargets(const std::vector<Job>& jobs) {
    for (const Job& job : jobs) fs::remove(job.target);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = ParseOptions(argc, argv);
        engine::Log::SetConsoleEnabled(false);
        WorkFolder work("net");
        fs::create_directories(work.path() / "source");
        // Fork before this process starts any thread of its own.
        ServerProcess server("/files", work.path() / "source");
        const Case small = MakeCase(server, work.path(), "small", options.smallCount, options.smallBytes);
        const Case large = MakeCase(server, work.path(), "large", 1, options.largeBytes);
        const fs::path config = work.path() / "curl.config";

        // Read after the source files are written, so that work stays out of the growth charged to
        // downloads.
        const double residentBefore = ResidentMiB("VmRSS:");
        std::vector<double> oursSmall, curlSmall, oursLarge, curlLarge, memory;
        double maxFrameMs = 0;
        auto measure = [&](const Case& c, std::vector<double>& ours, std::vector<double>& reference, bool oursFirst,
                           bool large) {
            // The default small set is 1000 x 204800 bytes, or 195.3 MiB; done in 0.5 s it counts
            // as 390.6 MiB/s.
            const double mib = double(c.totalBytes) / (1 << 20);
            for (int turn = 0; turn < 2; ++turn) {
                // With oursFirst true, turn 0 is ours and turn 1 curl's; with it false, turn 0
                // compares unequal and curl goes first.
                if ((turn == 0) == oursFirst) {
                    const OurRun run = DownloadWithEngine(c.ours, residentBefore);
                    ours.push_back(mib / run.seconds);
                    // The worst frame over both sets and all rounds is kept, not a median, so a
                    // single long frame shows in the result.
                    maxFrameMs = std::max(maxFrameMs, run.maxFrameMs);
                    if (large) memory.push_back(run.peakGrowthMiB);
                    RemoveTargets(c.ours);
                } else {
                    reference.push_back(mib / DownloadWithCurl(c.curl, config));
                    RemoveTargets(c.curl);
                }
            }
        };
        for (int round = 0; round < options.rounds; ++round) {
            // The two sets use opposite parity: in round 0 ours goes first for the small files and
            // curl for the large one, and round 1 swaps both.
            measure(small, oursSmall, curlSmall, round % 2 == 0, false);
            measure(large, oursLarge, curlLarge, round % 2 == 1, true);
        }
        PrintBench("net.small_files", Median(oursSmall), "MiB/s", Median(curlSmall));
        PrintBench("net.large_file", Median(oursLarge), "MiB/s", Median(curlLarge));
        PrintBench("net.max_frame", maxFrameMs, "ms", kFrameBudgetMs);
        PrintBench("net.large_file_memory", Median(memory), "MiB", kMemoryBudgetMiB);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_net_download: %s\n", error.what());
        return 1;
    }
}
