#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace engine {

// Checks, without loading anything, that bytes are an ELF shared object this process
// can load: native class, byte order and machine, and header tables and loadable
// segments that lie inside the bytes (a mapped segment past the end would fault when
// touched). Answers why the bytes are refused, or none when they pass.
std::optional<std::string> CheckSharedObject(std::span<const std::uint8_t> bytes);

}  // namespace engine
