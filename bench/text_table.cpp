// Loading a boot text table of 100,000 lines (about 5 MB) beside a plain scan of the same
// bytes for line feeds, interleaved, median of many runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Boot/BootTextTable.h"

using Ostrin::RunTime::Boot::BootTextTable;

using benchsupport::Median;
using benchsupport::Milliseconds;

namespace {

// The generator is seeded with the constant 7, so every start of the benchmark measures the same
// bytes. Lines vary in what the parser has to handle: every fourth one carries placeholders, and
// odd ones end in CRLF while even ones end in a bare LF.
std::vector<std::uint8_t> MakeFile(int lines) {
    static const char* const words[] = {"正在", "下载", "资源", "版本", "服务器", "更新", "网络", "文件", "请稍候", "校验"};
    std::mt19937 random(7);
    std::string text = "\xEF\xBB\xBFKey\tText\r\n";
    for (int i = 0; i < lines; ++i) {
        // The cast makes about half of the keys negative, since an output of 4294967295 becomes
        // -1.
        text += std::to_string(static_cast<std::int32_t>(random()));
        text += '\t';
        for (int w = 0; w < 5; ++w) text += words[random() % 10];
        text += (i % 4 == 0) ? " {0}/{1}{n}" : " ok ";
        text += std::to_string(i);
        text += (i % 2) ? "\r\n" : "\n";
    }
    return {text.begin(), text.end()};
}

// Each memchr starts one past the last hit, as it would find the same byte again otherwise. "a\nb"
// counts 1: the second search finds nothing and ends the loop. Empty data never enters it.
std::size_t ScanLineFeeds(const std::vector<std::uint8_t>& data) {
    std::size_t count = 0;
    const auto* p = data.data();
    const auto* end = p + data.size();
    while (p < end) {
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!lf) break;
        ++count;
        p = static_cast<const std::uint8_t*>(lf) + 1;
    }
    return count;
}

}  // namespace

int main() {
    const auto file = MakeFile(100000);
    constexpr int runs = 61;
    std::vector<double> load, scan;
    std::size_t check = 0;
    // Both measurements alternate within one run, so a slow phase of the machine weighs on load
    // and scan alike.
    for (int run = 0; run < runs; ++run) {
        auto copy = file;  // the table takes its bytes; copying them is not part of loading
        auto t0 = std::chrono::steady_clock::now();
        const auto table = BootTextTable::Parse(std::move(copy));
        auto t1 = std::chrono::steady_clock::now();
        // Adding both results to a sum that is printed keeps the compiler from dropping the
        // measured work. The scan adds 100001 per run, the header line included.
        check += table.size();
        auto t2 = std::chrono::steady_clock::now();
        check += ScanLineFeeds(file);
        auto t3 = std::chrono::steady_clock::now();
        load.push_back(Milliseconds(t1 - t0));
        scan.push_back(Milliseconds(t3 - t2));
    }
    const double value = Median(load), reference = Median(scan);
    std::fprintf(stderr, "%zu bytes, %zu lines checked\n", file.size(), check / runs);
    // The ratio sets loading against the raw scan, so it depends less on the machine: 3 ms beside
    // 1.5 ms gives 2.00.
    std::printf("BENCH text_table_100k %.3f ms ref=%.3f ratio=%.2f\n", value, reference, value / reference);
    return 0;
}
