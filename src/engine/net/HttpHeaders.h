#pragma once
#include <string>
#include <utility>
#include <vector>

namespace engine {

// HTTP headers as name and value pairs, in the order they are sent or were received.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

}  // namespace engine
