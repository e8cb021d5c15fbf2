#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/code/MemoryFile.h"

namespace engine {

// A shared object mapped by the dynamic loader from bytes held in a memory file,
// without touching the disk. It is never unmapped: once its constructors have run,
// code anywhere may point into it. Its memory file stays open as long as the object
// lives, so that its /proc path can never name another library to the loader (which
// knows loaded objects by path); the code runtime keeps every object for the life of
// the process.
class SharedObject {
public:
    // Checks the bytes (ELF header and sizes) before anything runs, then maps them.
    // Throws std::runtime_error saying why the bytes cannot be loaded.
    static std::unique_ptr<SharedObject> Load(std::span<const std::uint8_t> bytes, const std::string& label);

    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;

private:
    SharedObject(MemoryFile file, void* handle) : file_(std::move(file)), handle_(handle) {}
    MemoryFile file_;
    void* handle_;
};

}  // namespace engine
