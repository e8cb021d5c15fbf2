/*
 * Covers how objects are found and arranged: by path below a transform, by name across the scene,
 * by component type on one object, and after a change of parent. The two searches treat inactive
 * objects differently, path lookup seeing them and name lookup passing them by. Results are
 * compared by address, so a namesake cannot stand in for the object that was meant.
 */
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "SceneTestSupport.h"

using namespace engine;
using scenetest::SceneTest;

namespace {

TEST_F(SceneTest, ChildPathsFindNestedObjectsWhetherActiveOrNot) {
    GameObject& window = GameObject::Create("Window");
    GameObject& bar = GameObject::Create("ProgressBar", &window.transform());
    GameObject& content = GameObject::Create("Content", &bar.transform());
    GameObject& progress = GameObject::Create("Progress", &content.transform());
    GameObject::Create("Progress", &content.transform());  // a later namesake is not the answer
    content.SetActive(false);

    EXPECT_EQ(window.transform().Find("ProgressBar/Content/Progress"), &progress.transform());
    EXPECT_EQ(bar.transform().Find("Content"), &content.transform());
    // An empty path names the starting transform itself, not a missing child.
    EXPECT_EQ(window.transform().Find(""), &window.transform());
    EXPECT_EQ(window.transform().Find("ProgressBar/Missing/Progress"), nullptr);
    EXPECT_EQ(window.transform().Find("Content/Progress"), nullptr);  // paths start at direct children
    EXPECT_EQ(progress.transform().parent(), &content.transform());
    // The window has one child, so index 1 is the first one out of range.
    EXPECT_THROW(window.transform().GetChild(1), std::out_of_range);
}

TEST_F(SceneTest, FindByNameSkipsInactiveObjectsAndInactiveSubtrees) {
    GameObject& hidden = GameObject::Create("Target");
    hidden.SetActive(false);
    GameObject& closed = GameObject::Create("Closed");
    GameObject& underClosed = GameObject::Create("Target", &closed.transform());
    closed.SetActive(false);
    GameObject& open = GameObject::Create("Open");
    GameObject& found = GameObject::Create("Target", &open.transform());

    EXPECT_EQ(GameObject::Find("Target"), &found);
    EXPECT_FALSE(underClosed.activeInHierarchy());
    // Its own flag is still set; only the closed parent keeps it out of the hierarchy, which is
    // why reopening the parent below is enough to make it findable.
    EXPECT_TRUE(underClosed.activeSelf());

    found.SetActive(false);
    EXPECT_EQ(GameObject::Find("Target"), nullptr);
    closed.SetActive(true);
    // Of the three targets, one is inactive itself and one was just switched off, which leaves
    // this one.
    EXPECT_EQ(GameObject::Find("Target"), &underClosed);
    EXPECT_EQ(GameObject::Find("Nothing"), nullptr);
}

TEST_F(SceneTest, SetParentMovesTheSubtreeAndRefusesItsOwnDescendant) {
    GameObject& a = GameObject::Create("A");
    GameObject& b = GameObject::Create("B", &a.transform());
    GameObject& c = GameObject::Create("C");

    // Allowing this would make A and B each other's ancestor, a cycle with no root. The refused
    // call must leave the tree as it was, since the next step moves B from under A.
    EXPECT_THROW(a.transform().SetParent(&b.transform()), std::invalid_argument);
    b.transform().SetParent(&c.transform());
    EXPECT_EQ(a.transform().childCount(), 0u);
    EXPECT_EQ(c.transform().Find("B"), &b.transform());

    b.transform().SetParent(nullptr);
    auto roots = SceneManager::GetRootGameObjects();
    // An object that becomes a root goes to the end: B was created before C but now follows it.
    EXPECT_EQ(roots, (std::vector<GameObject*>{&a, &c, &b}));
}

TEST_F(SceneTest, ComponentsAreFoundByTypeAndGetOrAddAddsOnlyOnce) {
    struct Base : Component {};
    struct Derived : Base {};
    GameObject& object = GameObject::Create("Holder");
    EXPECT_EQ(object.GetComponent<Base>(), nullptr);

    Derived& first = object.AddComponent<Derived>();
    Base& second = object.AddComponent<Base>();
    EXPECT_EQ(object.GetComponent<Base>(), &first);  // the first of the type, derived ones included
    EXPECT_EQ(object.GetComponents<Base>(), (std::vector<Base*>{&first, &second}));
    // The existing component comes back, so the count below stays at three.
    EXPECT_EQ(&object.GetOrAddComponent<Derived>(), &first);
    EXPECT_EQ(object.components().size(), 3u);  // Transform, Derived, Base
    EXPECT_EQ(first.GetComponent<Transform>(), &object.transform());
}

}  // namespace
