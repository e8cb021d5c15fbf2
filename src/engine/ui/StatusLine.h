#pragma once
#include <string>

namespace engine {

// A component that has a line to show in the terminal view (a video player shows its
// state and time). The view prints the line under the object's other content.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual std::string statusLine() const = 0;
};

}  // namespace engine
