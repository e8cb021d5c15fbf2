/*
 * Pins down when scene objects die and what their handles say afterwards. Each test builds a small
 * tree, destroys part of it either at the end of the frame or at once, and then looks through Ref
 * handles, name lookups and the shared call log. The handles matter: a plain reference to a
 * destroyed object must not be used, while a Ref can still be tested.
 */
#include "engine/scene/GameObject.h"
#include "engine/scene/Ref.h"
#include "engine/scene/SceneManager.h"
#include "SceneTestSupport.h"

using namespace engine;
using scenetest::Calls;
using scenetest::Recorder;
using scenetest::SceneTest;

namespace {

TEST_F(SceneTest, DestroyTakesEffectAtTheEndOfTheFrameWithTheWholeSubtree) {
    GameObject& parent = GameObject::Create("parent");
    GameObject& child = GameObject::Create("child", &parent.transform());
    Ref<GameObject> parentRef = &parent, childRef = &child;
    Ref<Recorder> recorder = &child.AddComponent<Recorder>();
    loop->Step(1.0 / 60);

    Object::Destroy(&parent);
    Object::Destroy(&parent);  // twice is harmless
    // The object is only marked so far; until the frame ends, handles and lookups still reach it
    // and its child.
    EXPECT_TRUE(parentRef);
    EXPECT_EQ(GameObject::Find("child"), &child);

    loop->Step(1.0 / 60);
    // It still updated in that frame, then went in the late work.
    EXPECT_EQ(recorder.get(), nullptr);
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childRef);
    EXPECT_EQ(GameObject::Find("child"), nullptr);
    // Two updates, one for each step: the destroy was requested between them, and the second frame
    // still ran Update before OnDestroy.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"child:Awake", "child:Start", "child:Update", "child:Update",
                                                 "child:OnDestroy"}));
    EXPECT_THROW(parentRef->name(), MissingReferenceError);
}

TEST_F(SceneTest, DestroyImmediateRemovesAtOnceAndHandlesTestFalse) {
    GameObject& object = GameObject::Create("gone");
    Ref<GameObject> ref = &object;
    // A handle to the base type must go false as well, although the object behind it is a
    // Recorder.
    Ref<Component> component = &object.AddComponent<Recorder>();
    Ref<Transform> transform = &object.transform();

    Object::DestroyImmediate(&object);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(component);
    EXPECT_FALSE(transform);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(Calls().back(), "gone:OnDestroy");
    Object::DestroyImmediate(ref);  // a dead handle is null: nothing happens
}

TEST_F(SceneTest, AComponentCanBeDestroyedAloneButATransformCannot) {
    GameObject& object = GameObject::Create("holder");
    Ref<Recorder> recorder = &object.AddComponent<Recorder>();
    Object::Destroy(recorder);
    // Refused with a logged error rather than an exception, so the holder keeps its Transform and
    // stays usable.
    Object::Destroy(&object.transform());
    loop->Step(1.0 / 60);

    EXPECT_FALSE(recorder);
    EXPECT_EQ(object.GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(object.GetComponent<Transform>(), &object.transform());
    EXPECT_EQ(log.Count(LogType::Error, "a Transform cannot be destroyed"), 1u);
}

TEST_F(SceneTest, OnDestroyMayDestroyOtherObjectsAndEvenItsOwnAncestor) {
    struct Wrecker : Component {
        Ref<GameObject> victim;
        void OnDestroy() override { Object::DestroyImmediate(victim); }
    };
    GameObject& root = GameObject::Create("root");
    GameObject& child = GameObject::Create("child", &root.transform());
    GameObject& other = GameObject::Create("other");
    child.AddComponent<Wrecker>().victim = &root;   // destroys its own ancestor
    root.AddComponent<Wrecker>().victim = &other;
    Ref<GameObject> rootRef = &root, otherRef = &other;

    // The calls nest: the child's OnDestroy destroys root, which is still its parent, and root's
    // OnDestroy destroys other. All three must be gone when this outer call returns, without a
    // frame in between.
    Object::DestroyImmediate(&child);
    EXPECT_FALSE(rootRef);
    EXPECT_FALSE(otherRef);
    EXPECT_TRUE(SceneManager::GetRootGameObjects().empty());
}

}  // namespace
