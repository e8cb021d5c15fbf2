#pragma once

namespace Ostrin::RunTime::Boot {

// Marks a type (in its type registration) whose static NativeInit must run at start-up,
// before the first scene loads. Derived types are not marked by it.
struct NativeAutoInitAttribute {};

}  // namespace Ostrin::RunTime::Boot
