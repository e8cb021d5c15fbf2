/*
 * Finds resource files by name below one root folder and reads them, unless bytes were registered
 * to stand in for that name. LoadText builds on LoadBytes, which asks the overrides first and Find
 * second. The root and the overrides are process-wide and return to "resources" and to empty on a
 * process reset.
 */
#include "engine/app/Resources.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "engine/core/FileIo.h"
#include "engine/core/ProcessState.h"

namespace engine {
namespace {

std::filesystem::path& resourceRoot() {
    static std::filesystem::path root = "resources";
    static const bool registered = (RegisterProcessReset([] { root = "resources"; }), true);
    (void)registered;
    return root;
}

std::map<std::string, std::vector<std::uint8_t>>& overrides() {
    static std::map<std::string, std::vector<std::uint8_t>> replaced;
    static const bool registered = (RegisterProcessReset([] { replaced.clear(); }), true);
    (void)registered;
    return replaced;
}

// Parts are compared whole, so "a/../b" is refused while "..a" is accepted. The root name check
// catches names such as "C:a" on Windows, which have a drive but are not absolute.
bool IsSafeName(const std::filesystem::path& name) {
    if (name.empty() || name.is_absolute() || name.has_root_name()) return false;
    return std::none_of(name.begin(), name.end(), [](const auto& part) { return part == ".." || part == "."; });
}

}  // namespace

void Resources::SetRoot(std::filesystem::path root) { resourceRoot() = std::move(root); }
const std::filesystem::path& Resources::root() { return resourceRoot(); }

void Resources::Override(const std::string& name, std::vector<std::uint8_t> bytes) {
    overrides()[name] = std::move(bytes);
}

std::optional<std::filesystem::path> Resources::Find(const std::string& name) {
    const std::filesystem::path relative(name);
    if (!IsSafeName(relative)) return std::nullopt;
    std::error_code ec;
    const auto exact = root() / relative;
    if (std::filesystem::is_regular_file(exact, ec)) return exact;

    // No exact file, so the name is taken as lacking its extension. Only the last extension of a
    // candidate is dropped: "data.v1" finds "data.v1.json", but "data" does not.
    const auto folder = exact.parent_path();
    const auto stem = relative.filename().string();
    std::optional<std::filesystem::path> found;
    // The error_code overloads keep a missing or unreadable folder from throwing; the loop then
    // ends and nothing is found.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().stem().string() != stem) continue;
        // Several files with one stem: the first by name, so the answer never varies.
        if (!found || it->path() < *found) found = it->path();
    }
    return found;
}

std::optional<std::vector<std::uint8_t>> Resources::LoadBytes(const std::string& name) {
    // The key is compared as written, so an override for "a" does not serve "a.txt". The caller
    // gets a copy.
    if (auto replaced = overrides().find(name); replaced != overrides().end()) return replaced->second;
    auto file = Find(name);
    if (!file) return std::nullopt;
    return TryReadFileBytes(*file);
}

std::optional<std::string> Resources::LoadText(const std::string& name) {
    auto bytes = LoadBytes(name);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace engine
