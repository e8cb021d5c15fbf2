#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/GameObject.h"
#include "engine/core/LoopService.h"
#include "engine/scene/Ref.h"

namespace engine {

namespace detail {
// Moves item's owner out of owners; null when owners does not hold it.
template <class T>
std::unique_ptr<T> TakeOwned(std::vector<std::unique_ptr<T>>& owners, const T& item) {
    auto it = std::find_if(owners.begin(), owners.end(), [&](const auto& owner) { return owner.get() == &item; });
    if (it == owners.end()) return nullptr;
    std::unique_ptr<T> taken = std::move(*it);
    owners.erase(it);
    return taken;
}
}  // namespace detail

// The scene's own machinery: the top-level objects, the component life cycle and the
// destruction of objects. Game code uses GameObject, Object and SceneManager; this class
// is what they share.
//
// The scene outlives frame loops: its per-frame work is registered on the current loop
// when an object is made, and when that loop is destroyed every object goes with it (a
// test's scene never leaks into the next test).
class Scene {
public:
    // The scene, attached to the current frame loop when one runs.
    static Scene& Get();

    const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }

    // Awake calls of the components made while a batch is open wait until the outermost
    // batch closes, so that a template or a scene is complete when its components wake.
    class AwakeBatch {
    public:
        AwakeBatch();
        ~AwakeBatch();
        AwakeBatch(const AwakeBatch&) = delete;
        AwakeBatch& operator=(const AwakeBatch&) = delete;
    };

    // Destroys every object that is not kept across scene loads.
    void DestroyUnkept();
    // Whether the "before the first scene load" moment has passed in this loop's run.
    bool firstLoadDone() const { return firstLoadDone_; }
    void MarkFirstLoadDone() { firstLoadDone_ = true; }
    const std::string& activeSceneName() const { return activeSceneName_; }
    void SetActiveSceneName(std::string name) { activeSceneName_ = std::move(name); }

private:
    friend class Object;
    friend class GameObject;
    friend class Transform;

    Scene();

    GameObject& AddRoot(std::unique_ptr<GameObject> object);
    std::unique_ptr<GameObject> TakeRoot(GameObject& object);
    void ComponentAdded(Component& component);
    void Awaken(Component& component);

    void QueueDestroy(Object& object);
    void DestroyNow(Object& object);
    void DestroyObject(GameObject& object);
    void DestroyComponent(Component& component);
    void NotifyDestroy(Component& component);

    void UpdateComponents();
    void DestroyQueued();
    void DestroyAll();

    std::vector<std::unique_ptr<GameObject>> roots_;
    std::vector<Ref<Object>> destroyQueue_;
    std::vector<Ref<Component>> awakeQueue_;
    std::vector<Ref<Component>> updateList_;
    int awakeBatchDepth_ = 0;
    bool firstLoadDone_ = false;
    std::string activeSceneName_;
    LoopService systems_;
};

}  // namespace engine
