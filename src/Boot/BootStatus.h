#pragma once
#include <functional>
#include <string>

namespace Ostrin::RunTime::Boot {

// The boot window's status line as the boot services see it: the window, while it
// exists, routes Show to its SetStatus; without a window the text goes nowhere.
// Main thread only.
struct BootStatus {
    static inline std::function<void(const std::string& text)> sink;

    static void Show(const std::string& text) {
        if (sink) sink(text);
    }
};

}  // namespace Ostrin::RunTime::Boot
