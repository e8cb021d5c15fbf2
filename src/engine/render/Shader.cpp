/*
 * Hands out ids by order of first request, counting from 1, and keeps them in a function-local
 * table.
 */
#include "engine/render/Shader.h"

#include <map>
#include <string>

namespace engine {

int Shader::PropertyToID(std::string_view name) {
    static std::map<std::string, int, std::less<>> ids;
    auto it = ids.find(name);
    if (it == ids.end()) it = ids.emplace(std::string(name), static_cast<int>(ids.size()) + 1).first;
    return it->second;
}

}  // namespace engine
