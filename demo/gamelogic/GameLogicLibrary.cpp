// The sample game-logic library: what the boot layer loads from the resource package
// as "Assembly-CSharp" before it instantiates the logic root.
#include "GameLogicRoot.h"

namespace {
void RegisterTypes(engine::CodeLibraryRegistrar& registrar) { GameLogic::GameLogicRoot::Register(registrar); }
}  // namespace

OSTRIN_CODE_LIBRARY("Assembly-CSharp", RegisterTypes);
