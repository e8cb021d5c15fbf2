#include "engine/code/SharedObject.h"

#include <dlfcn.h>

#include <stdexcept>

#include "engine/code/ElfCheck.h"

namespace engine {

std::unique_ptr<SharedObject> SharedObject::Load(std::span<const std::uint8_t> bytes, const std::string& label) {
    if (auto problem = CheckSharedObject(bytes)) throw std::runtime_error(*problem);
    MemoryFile file(label, bytes);
    // Every symbol is bound now, so that a missing one refuses the library here
    // instead of failing at its first call.
    void* handle = ::dlopen(file.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw std::runtime_error(std::string("dynamic loader: ") + (reason ? reason : "unknown error"));
    }
    return std::unique_ptr<SharedObject>(new SharedObject(std::move(file), handle));
}

void* SharedObject::Symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace engine
