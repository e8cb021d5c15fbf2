#pragma once
// Helpers shared by the benchmarks: timing, medians, scratch folders and the BENCH line.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace benchsupport {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A folder below the temp folder, removed with everything in it.
class WorkFolder {
public:
    explicit WorkFolder(const std::string& name)
        : path_(fs::temp_directory_path() / ("ostrin-bench-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// One figure beside its reference, in the form every benchmark prints.
inline void PrintBench(const char* name, double value, const char* unit, double reference) {
    std::printf("BENCH %s %.2f %s ref=%.2f ratio=%.3f\n", name, value, unit, reference, value / reference);
}

}  // namespace benchsupport
