/*
 * Tests JSON templates from parsing to finished objects. Parsing checks the shape of the nodes,
 * while component types and their properties are looked up only at instantiation, so a template
 * may be loaded before its types are registered. Instantiation builds the tree, applies the
 * properties and only then wakes the components; a failure on the way must leave no object behind.
 * The registry is shared by all tests, so the fixture withdraws the type after each one.
 */
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/Template.h"
#include "SceneTestSupport.h"

using namespace engine;
using scenetest::Calls;
using scenetest::SceneTest;

namespace {

// A component type as a code library would bring it.
struct Spinner : Component {
    float speed = 0;
    std::string label;
    // Logs the speed at the moment of waking, which shows whether the properties were already set.
    // The cast keeps the text short: 3.0 is logged as 3.
    void Awake() override { Calls().push_back(name() + ":Awake speed " + std::to_string(int(speed))); }
};

void RegisterSpinner() {
    // Maps each property name to a setter that converts the JSON value. A value of the wrong kind
    // makes get throw, and a name outside this map is an unknown property.
    ComponentRegistry::Register<Spinner>("Spinner", {
        {"speed", [](Spinner& s, const nlohmann::json& v) { s.speed = v.get<float>(); }},
        {"label", [](Spinner& s, const nlohmann::json& v) { s.label = v.get<std::string>(); }},
    });
}

class TemplateTest : public SceneTest {
protected:
    // Also runs after a test that never registered the type or has withdrawn it already;
    // Unregister then just answers false.
    ~TemplateTest() override { ComponentRegistry::Unregister("Spinner"); }
};

constexpr const char* kLogicRoot = R"({
    "name": "logicroot",
    "scale": [2, 2, 1],
    "components": [{"type": "Spinner", "properties": {"speed": 3, "label": "root"}}],
    "children": [
        {"name": "hidden", "active": false, "children": [{"name": "leaf"}]},
        {"name": "second", "components": [{"type": "Spinner"}]}
    ]
})";

TEST_F(TemplateTest, ATemplateCanNameAComponentTypeRegisteredAfterItWasLoaded) {
    // Loaded before the library that brings its component type.
    Template logicRoot = Template::Parse(std::string_view(kLogicRoot), "logicroot.prefab");
    try {
        logicRoot.Instantiate();
        ADD_FAILURE() << "instantiated with an unregistered type";
    } catch (const TemplateError& e) {
        // Compared in full, because template, node and type together tell the reader where to
        // look.
        EXPECT_STREQ(e.what(),
                     "template 'logicroot.prefab': node 'logicroot': unknown component type 'Spinner' "
                     "(no component type of that name is registered)");
    }
    // The failed attempt must not leave a half-built logicroot at the top of the scene.
    EXPECT_TRUE(SceneManager::GetRootGameObjects().empty());

    RegisterSpinner();
    GameObject& parent = GameObject::Create("SceneRoot");
    // The same parsed template is used again after its failure; only the registry has changed in
    // between.
    GameObject& root = logicRoot.Instantiate(&parent.transform());

    EXPECT_EQ(root.transform().parent(), &parent.transform());
    EXPECT_EQ(root.name(), "logicroot");
    EXPECT_EQ(root.transform().localScale, (Vector3{2, 2, 1}));
    auto* spinner = root.GetComponent<Spinner>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->label, "root");
    Transform* hidden = root.transform().Find("hidden");
    ASSERT_NE(hidden, nullptr);
    // Found by path although it is inactive, and so is the leaf below it.
    EXPECT_FALSE(hidden->gameObject().activeSelf());
    EXPECT_NE(root.transform().Find("hidden/leaf"), nullptr);
    // Components wake after the whole tree has its properties.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"logicroot:Awake speed 3", "second:Awake speed 0"}));
}

TEST_F(TemplateTest, MalformedTemplatesAreRefusedWithTheNodeAndTheReason) {
    RegisterSpinner();
    struct Case {
        const char* json;
        const char* expected;  // a fragment of the message
    };
    // Each row breaks one rule of the format. Where a node has a name, the message gives its path
    // from the root, as in 'a/b' for a fault in the child.
    const Case cases[] = {
        {R"({"name": )", "not valid JSON"},
        {R"([1, 2])", "the root node is not an object"},
        {R"({"active": true})", "the root node needs a \"name\" text"},
        {R"({"name": "a", "children": [{"name": "b", "colour": 1}]})", "node 'a/b': unknown key 'colour'"},
        {R"({"name": "a", "active": "yes"})", "node 'a': \"active\" must be true or false"},
        {R"({"name": "a", "scale": [1, 2]})", "node 'a': \"scale\": expected [x, y, z]"},
        {R"({"name": "a", "children": {}})", "node 'a': \"children\" must be an array"},
        {R"({"name": "a", "components": [{"properties": {}}]})", "node 'a': each component needs a \"type\""},
        {R"({"name": "a", "components": [{"type": "Spinner", "properties": 5}]})", "\"properties\" must be an object"},
    };
    for (const auto& c : cases) {
        try {
            // Nothing is instantiated here: these faults must already show while parsing, even
            // though the type is registered.
            Template::Parse(std::string_view(c.json), "case");
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const TemplateError& e) {
            // Only a fragment is compared, so the wording around it may change without breaking
            // the test.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.json << " gave: " << e.what();
        }
    }
}

TEST_F(TemplateTest, ABadPropertyFailsTheInstantiationAndLeavesNothingBehind) {
    RegisterSpinner();
    struct Case {
        const char* properties;
        const char* expected;
    };
    // The first row misspells the name of a property, the second gives text where a number is
    // needed.
    const Case cases[] = {
        {R"({"sped": 1})", "node 'root/child': component type 'Spinner' has no property 'sped'"},
        {R"({"speed": "fast"})", "node 'root/child': property 'speed' of 'Spinner': "},
    };
    for (const auto& c : cases) {
        // The fault sits in the child while the root's own Spinner is in order. That makes the
        // checks below meaningful: waking or keeping the root early would show up.
        const std::string json = std::string(R"({"name": "root", "components": [{"type": "Spinner"}],
            "children": [{"name": "child", "components": [{"type": "Spinner", "properties": )") +
                                 c.properties + "}]}]}";
        Template broken = Template::Parse(std::string_view(json), "broken");
        try {
            broken.Instantiate();
            ADD_FAILURE() << "instantiated " << c.properties;
        } catch (const TemplateError& e) {
            // For the wrong value the expected text stops after the colon, since what follows is
            // the JSON library's own message.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        EXPECT_TRUE(SceneManager::GetRootGameObjects().empty());
        // The list was never cleared between the two rows, so it covers both attempts.
        EXPECT_TRUE(Calls().empty());  // nothing woke
    }
}

TEST_F(TemplateTest, AMissingResourceIsNoneAndRegistrationCanBeReplacedOrWithdrawn) {
    // A resource that is not there gives an empty optional, unlike a malformed template, which
    // throws.
    EXPECT_FALSE(Template::Load("NoSuchTemplate").has_value());

    RegisterSpinner();
    RegisterSpinner();
    // The second registration is accepted with a single warning; the first gives none.
    EXPECT_EQ(log.Count(LogType::Warning, "'Spinner' registered again"), 1u);
    EXPECT_TRUE(ComponentRegistry::Find("Spinner").has_value());
    EXPECT_TRUE(ComponentRegistry::Unregister("Spinner"));
    EXPECT_FALSE(ComponentRegistry::Find("Spinner").has_value());
    // Withdrawing a name that is no longer there is no error, only a false answer.
    EXPECT_FALSE(ComponentRegistry::Unregister("Spinner"));
}

}  // namespace
