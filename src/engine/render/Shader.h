#pragma once
#include <string_view>

namespace engine {

struct Shader {
    // The id of a shader property name: the same number for the same name, for the life
    // of the process. Main thread only.
    static int PropertyToID(std::string_view name);
};

}  // namespace engine
