
/*
 * Exercises scene changes, both from code that builds the objects and from JSON in a temporary
 * resource folder. The fixture points the resource root at that folder and listens to the scene
 * events, then takes both back when it ends. The tests look at what survives a load, in which
 * order components wake relative to the objects around them, and what remains when a load fails.
 */
#include "engine/app/Resources.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/Template.h"
#include "SceneTestSupport.h"
#include "engine/core/FileIo.h"

using namespace engine;
using scenetest::Calls;
using scenetest::Recorder;
using scenetest::SceneTest;

namespace {

class SceneLoadTest : public SceneTest {
protected:
    // The old root is read before SetRoot replaces it; the destructor needs it to restore the
    // shared setting for later tests.
    SceneLoadTest() : previousRoot_(Resources::root()) {
        Resources::SetRoot(temp / "resources");
        std::filesystem::create_directories(temp / "resources" / "Scenes");
        // Both listeners capture this, so they have to be removed before the fixture is gone.
        before_ = SceneManager::beforeFirstSceneLoad().AddListener([this] { events.push_back("before"); });
        loaded_ = SceneManager::sceneLoaded().AddListener([this](const std::string& name) {
            events.push_back("loaded " + name);
        });
    }
    ~SceneLoadTest() override {
        SceneManager::beforeFirstSceneLoad().RemoveListener(before_);
        SceneManager::sceneLoaded().RemoveListener(loaded_);
        Resources::SetRoot(previousRoot_);
    }
    void WriteScene(const std::string& name, const std::string& json) {
        engine::WriteFileBytes(temp / "resources" / "Scenes" / (name + ".json"), json);
    }

    std::vector<std::string> events;

private:
    std::filesystem::path previousRoot_;
    Event<>::ListenerId before_;
    Event<const std::string&>::ListenerId loaded_;
};

TEST_F(SceneLoadTest, LoadingASceneDestroysWhatIsNotKeptAndRaisesItsEvents) {
    SceneManager::LoadScene("Boot", [] {
        GameObject& kept = GameObject::Create("kept");
        GameObject::Create("keptChild", &kept.transform());
        Object::DontDestroyOnLoad(&kept);
        GameObject& dropped = GameObject::Create("dropped");
        GameObject& nested = GameObject::Create("nested", &dropped.transform());
        Object::DontDestroyOnLoad(&nested);  // only top-level objects can be kept
    });
    EXPECT_EQ(log.Count(LogType::Warning, "'nested' has a parent"), 1u);
    // Handles are taken before the next load because the names alone could not show that these
    // same objects lived or died.
    Ref<GameObject> kept = GameObject::Find("kept"), dropped = GameObject::Find("dropped");

    SceneManager::LoadScene("Next", [] { GameObject::Create("fresh"); });
    EXPECT_TRUE(kept);
    // The child was never marked itself; it stays because its top-level parent was kept.
    EXPECT_NE(GameObject::Find("keptChild"), nullptr);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(GameObject::Find("nested"), nullptr);
    EXPECT_NE(GameObject::Find("fresh"), nullptr);
    EXPECT_EQ(SceneManager::activeSceneName(), "Next");
    // The first event comes once, ahead of the first load only, while the other follows each load.
    EXPECT_EQ(events, (std::vector<std::string>{"before", "loaded Boot", "loaded Next"}));
}

TEST_F(SceneLoadTest, ASceneFromTheResourcesWakesItsComponentsOnceEveryObjectIsThere) {
    // The driver looks up an object of a later root when it wakes, as a boot driver does.
    struct Driver : Component {
        Ref<GameObject> uiRoot;
        void Awake() override { uiRoot = GameObject::Find("UIRoot"); }
    };
    ComponentRegistry::Register<Driver>("TestDriver");
    // The order is the point: the driver stands before the root it looks for. Were components
    // woken as each node is built, its Awake would find nothing.
    WriteScene("Boot", R"([
        {"name": "Driver", "components": [{"type": "TestDriver"}]},
        {"name": "UIRoot", "children": [{"name": "UICamera"}]}
    ])");
    SceneManager::LoadScene("Boot");
    // Withdrawn before the assertions, since a failing ASSERT leaves the test at once and would
    // leave this local type registered.
    ComponentRegistry::Unregister("TestDriver");

    auto* driver = GameObject::Find("Driver")->GetComponent<Driver>();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->uiRoot);
    EXPECT_NE(driver->uiRoot->transform().Find("UICamera"), nullptr);
}

TEST_F(SceneLoadTest, ASceneThatCannotLoadLeavesTheCurrentSceneInPlace) {
    SceneManager::LoadScene("Boot", [] { GameObject::Create("current"); });
    // Valid JSON with a component type nobody registered, so it fails later than a file that is no
    // list.
    WriteScene("Broken", R"([{"name": "x", "components": [{"type": "NoSuchType"}]}])");
    WriteScene("NotAList", R"({"name": "x"})");

    EXPECT_THROW(SceneManager::LoadScene("Missing"), std::runtime_error);
    EXPECT_THROW(SceneManager::LoadScene("NotAList"), TemplateError);
    try {
        SceneManager::LoadScene("Broken");
        ADD_FAILURE() << "loaded a scene with an unknown component type";
    } catch (const TemplateError& e) {
        // The message has to name the type, or the author of the scene could not find the faulty
        // entry.
        EXPECT_NE(std::string(e.what()).find("NoSuchType"), std::string::npos) << e.what();
    }
    // None of the three failures may have cleared the scene: the old object and the old name are
    // both still there.
    EXPECT_NE(GameObject::Find("current"), nullptr);
    EXPECT_EQ(SceneManager::activeSceneName(), "Boot");
}

}  // namespace
