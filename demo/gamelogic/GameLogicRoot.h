#pragma once
#include <string>

#include "engine/code/CodeLibraryEntry.h"
#include "engine/scene/Component.h"

namespace GameLogic {

// The game logic's component on the logic root: it takes over once the boot layer has
// instantiated the logic root. In this sample it says that the game logic runs, in the
// log, on the label "GameCanvas/Text_status" of the logic root's canvas and to the host
// (Application::ReportGameLogicRunning).
class GameLogicRoot : public engine::Component {
public:
    static constexpr const char* kComponentName = "GameLogicRoot";
    static constexpr const char* kFullName = "GameLogic.GameLogicRoot";
    static constexpr const char* kStatusLabelPath = "GameCanvas/Text_status";

    static void Register(engine::CodeLibraryRegistrar& registrar);

    const std::string& greeting() const { return greeting_; }

protected:
    void Start() override;

private:
    std::string greeting_ = "Game logic running";
};

}  // namespace GameLogic
