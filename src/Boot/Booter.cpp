#include "Boot/Booter.h"
#include "engine/core/ProcessState.h"

namespace Ostrin::RunTime::Boot {

void Booter::Awake() {
    static const bool registered = (engine::RegisterProcessReset([] { _instance = nullptr; }), true);
    (void)registered;
    _instance = this;
}

}  // namespace Ostrin::RunTime::Boot
