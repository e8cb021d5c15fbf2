/*
 * Gives the scene tests a component that logs its life-cycle calls into one shared list, and a
 * fixture that starts each test with that list empty.
 */
#pragma once
#include <string>
#include <vector>

#include "engine/scene/GameObject.h"
#include "support/EngineTest.h"

namespace scenetest {

// Every life-cycle call of every Recorder, as "<object>:<call>", in order.
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

struct Recorder : engine::Component {
    int updates = 0;
    void Awake() override { Calls().push_back(name() + ":Awake"); }
    void Start() override { Calls().push_back(name() + ":Start"); }
    void Update() override {
        ++updates;
        Calls().push_back(name() + ":Update");
    }
    void OnDestroy() override { Calls().push_back(name() + ":OnDestroy"); }
};

class SceneTest : public ostrin::test::EngineTest {
protected:
    // The list is static and outlives each test, so it is emptied before the test body runs.
    SceneTest() { Calls().clear(); }
};

}  // namespace scenetest
