#include "engine/scene/ComponentRegistry.h"

namespace engine {

void RegisterEngineComponentTypes() {}

}  // namespace engine
