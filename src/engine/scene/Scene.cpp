/*
 * Owns the top-level objects and takes each component from Awake through Start and Update to
 * OnDestroy. Component code may create, destroy or move objects while it runs, so the walks gather
 * weak handles first and skip those that have turned null by the time they are reached. The flags
 * for waking, starting and destroying are set before the code they guard, so a re-entrant call
 * does not repeat the step. The loop service gets the per-frame update, the queued destruction and
 * the teardown as callbacks.
 */
#include "engine/scene/Scene.h"

#include "engine/core/Log.h"

namespace engine {
namespace {

// A failure in a component's own code goes to the log; the frame goes on.
template <class Call>
void Guarded(Call&& call) {
    try {
        call();
    } catch (...) {
        Log::Exception(std::current_exception());
    }
}

// Lists parents before children. An inactive object ends the descent, so from a root activeSelf
// alone is enough to leave out whole inactive subtrees.
void CollectActive(const GameObject& object, std::vector<Ref<Component>>& out) {
    if (!object.activeSelf()) return;
    for (const auto& component : object.components()) out.emplace_back(component.get());
    const Transform& transform = object.transform();
    for (std::size_t i = 0; i < transform.childCount(); ++i) CollectActive(transform.GetChild(i).gameObject(), out);
}

void CollectSubtree(GameObject& object, std::vector<Ref<Component>>& components) {
    for (const auto& component : object.components()) components.emplace_back(component.get());
    Transform& transform = object.transform();
    for (std::size_t i = 0; i < transform.childCount(); ++i) CollectSubtree(transform.GetChild(i).gameObject(), components);
}

}  // namespace

Scene::Scene()
    : systems_({{FrameOrder::ComponentUpdate, [this] { UpdateComponents(); }},
                {FrameOrder::Destruction, [this] { DestroyQueued(); }}},
               [this] { DestroyAll(); }) {}

Scene& Scene::Get() {
    static Scene scene;
    // Attaches on every call, not just the first, because the scene object stays while frame loops
    // come and go.
    scene.systems_.Attach();
    return scene;
}

GameObject& Scene::AddRoot(std::unique_ptr<GameObject> object) {
    roots_.push_back(std::move(object));
    return *roots_.back();
}

std::unique_ptr<GameObject> Scene::TakeRoot(GameObject& object) { return detail::TakeOwned(roots_, object); }

Scene::AwakeBatch::AwakeBatch() { ++Get().awakeBatchDepth_; }

Scene::AwakeBatch::~AwakeBatch() {
    Scene& scene = Get();
    // Only the outermost batch drains the queue: an Instantiate inside a scene load takes the
    // depth from 1 to 2 and back to 1, and nothing wakes yet.
    if (--scene.awakeBatchDepth_ > 0) return;
    while (!scene.awakeQueue_.empty()) {
        // The queue is swapped out before the walk because an Awake may open its own batch and
        // refill it; the list being walked must not change.
        auto batch = std::exchange(scene.awakeQueue_, {});
        for (auto& component : batch) {
            if (component) scene.Awaken(*component);
        }
    }
}

void Scene::ComponentAdded(Component& component) {
    if (awakeBatchDepth_ > 0) {
        awakeQueue_.emplace_back(&component);
    } else {
        Awaken(component);
    }
}

void Scene::Awaken(Component& component) {
    if (component.awoken_) return;
    // Set before the call, so a component whose Awake throws still counts as awoken and later gets
    // Start and OnDestroy.
    component.awoken_ = true;
    Guarded([&] { component.Awake(); });
}

void Scene::QueueDestroy(Object& object) { destroyQueue_.emplace_back(&object); }

void Scene::DestroyNow(Object& object) {
    if (auto* gameObject = dynamic_cast<GameObject*>(&object)) {
        DestroyObject(*gameObject);
    } else {
        DestroyComponent(static_cast<Component&>(object));
    }
}

void Scene::NotifyDestroy(Component& component) {
    // A component that never woke gets no OnDestroy, and one that did gets it once at most.
    if (!component.awoken_ || component.destroyNotified_) return;
    component.destroyNotified_ = true;
    Guarded([&] { component.OnDestroy(); });
}

void Scene::DestroyObject(GameObject& object) {
    // Ends a nested request for an object whose destruction is already under way, such as an
    // OnDestroy that destroys its own object.
    if (object.destroying_) return;
    Ref<GameObject> target(object);
    std::vector<Ref<Component>> components;
    CollectSubtree(object, components);
    for (auto& component : components) component->gameObject().destroying_ = true;

    // The components' own code runs first, then their routines stop; either may
    // destroy other objects, even this one.
    for (auto& component : components) {
        if (component) NotifyDestroy(*component);
    }
    for (auto& component : components) {
        if (component) component->StopAllRoutines();
    }
    // An OnDestroy may have destroyed an ancestor, which took this object with it; the reference
    // is then dangling and must not be used.
    if (!target) return;

    object.MarkSubtreeDestroyed();
    // Ownership leaves the parent's child list or the root list first, so the tree no longer holds
    // the object while its destructor runs.
    std::unique_ptr<GameObject> owned = object.parent_ ? object.parent_->DetachChild(object) : TakeRoot(object);
    owned.reset();
}

void Scene::DestroyComponent(Component& component) {
    Ref<Component> target(component);
    NotifyDestroy(component);
    component.StopAllRoutines();
    if (!target) return;
    component.MarkDestroyed();
    component.gameObject().Detach(component).reset();
}

void Scene::UpdateComponents() {
    updateList_.clear();
    for (const auto& root : roots_) CollectActive(*root, updateList_);
    // Every new component starts before any component updates in this frame.
    for (auto& ref : updateList_) {
        Component* component = ref;
        // Components made by a Start are not in this list, so they start in the next frame.
        if (!component || !component->awoken_ || component->started_) continue;
        if (!component->gameObject().activeInHierarchy()) continue;
        component->started_ = true;
        Guarded([&] { component->Start(); });
    }
    for (auto& ref : updateList_) {
        Component* component = ref;
        // Activity is checked again because a Start or an earlier Update may have switched the
        // object off.
        if (!component || !component->started_ || !component->gameObject().activeInHierarchy()) continue;
        Guarded([&] { component->Update(); });
    }
    updateList_.clear();
}

void Scene::DestroyQueued() {
    // Repeats until the queue stays empty, so whatever an OnDestroy queues goes in the same pass.
    // An object queued twice is a null handle the second time.
    while (!destroyQueue_.empty()) {
        auto batch = std::exchange(destroyQueue_, {});
        for (auto& object : batch) {
            if (object) DestroyNow(*object);
        }
    }
}

void Scene::DestroyUnkept() {
    // Gathered first, since destroying a root erases it from the list being read.
    std::vector<Ref<GameObject>> doomed;
    for (const auto& root : roots_) {
        if (!root->kept_) doomed.emplace_back(root.get());
    }
    for (auto& object : doomed) {
        if (object) DestroyObject(*object);
    }
}

void Scene::DestroyAll() {
    destroyQueue_.clear();
    awakeQueue_.clear();
    while (!roots_.empty()) {
        GameObject& last = *roots_.back();
        // DestroyObject returns at once for such an object, so without this direct removal the
        // loop would never end.
        if (last.destroying_) {
            roots_.pop_back();
        } else {
            DestroyObject(last);
        }
    }
    firstLoadDone_ = false;
    activeSceneName_.clear();
}

}  // namespace engine
