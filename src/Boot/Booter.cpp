#include "Boot/Booter.h"

namespace Ostrin::RunTime::Boot {

void Booter::Awake() { _instance = this; }

}  // namespace Ostrin::RunTime::Boot
