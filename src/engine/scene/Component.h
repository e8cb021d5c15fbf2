#pragma once
#include <string>

#include "engine/core/RoutineHost.h"
#include "engine/scene/Object.h"

namespace engine {

class GameObject;
class Transform;

// Behaviour attached to a scene object. The frame loop drives it: Awake when it is
// created, Start before its first update, Update once a frame while its object is active
// in the hierarchy, OnDestroy when it is destroyed (alone or with its object). Each
// component hosts frame-stepped routines (StartRoutine/StopRoutine); they are stopped
// when the component is destroyed. Failures thrown from these calls go to the log.
//
// Components are made by GameObject::AddComponent or from a template; the object they
// belong to is set after construction, so a constructor must not use gameObject().
class Component : public Object, public RoutineHost {
public:
    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const;
    // The name of the component's object.
    const std::string& name() const;

    // Shortcuts to the components of the same object (defined in GameObject.h).
    template <class T>
    T* GetComponent() const;
    template <class T>
    T& GetOrAddComponent() const;

protected:
    Component() = default;

    // Once, when the component has been created; for a template or a scene, after the
    // properties of the whole tree have been set.
    virtual void Awake() {}
    // Once, in the update step of the first frame in which the object is active.
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDestroy() {}

private:
    friend class GameObject;
    friend class Scene;
    GameObject* gameObject_ = nullptr;
    bool awoken_ = false;
    bool started_ = false;
    bool destroyNotified_ = false;
};

}  // namespace engine
