#pragma once
#include <functional>

namespace engine {

// Every single instance of the engine and the boot layer registers how it returns to its
// state at start-up; ResetProcessState runs those resets, the last registered first, so
// that one test never sees what an earlier one left behind. A single instance registers
// when it is first made (or when its file is loaded), on whichever thread that is;
// ResetProcessState runs on the main thread, with no frame loop running.
void RegisterProcessReset(std::function<void()> reset);
void ResetProcessState();

}  // namespace engine
