#pragma once
#include <memory>

namespace engine {

class Object;

namespace detail {
// Shared by an object and every handle to it; cleared when the object is destroyed.
struct Liveness {
    Object* object;
};
}  // namespace detail

// Base of everything that lives in the scene: scene objects and their components.
// The scene owns them; other code holds them through Ref<T>, a weak handle that tests
// false once the object has been destroyed.
class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // Destroys the object at the end of the current frame, in the frame loop's late work;
    // until then it stays in place and usable. A component goes alone; a scene object
    // takes its children and components with it. Null does nothing.
    static void Destroy(Object* object);
    // Destroys the object now. Never call it on the object (or an ancestor of the
    // object) whose component is running the call: that component is gone when it returns.
    static void DestroyImmediate(Object* object);
    // Keeps a top-level scene object (or the object of a component) across scene loads.
    static void DontDestroyOnLoad(Object* object);

    const std::shared_ptr<detail::Liveness>& liveness() const { return life_; }

protected:
    Object();

private:
    friend class Scene;
    friend class GameObject;
    // From here on every handle to the object tests false.
    void MarkDestroyed() { life_->object = nullptr; }

    std::shared_ptr<detail::Liveness> life_;
};

}  // namespace engine
