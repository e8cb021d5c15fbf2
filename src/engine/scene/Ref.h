#pragma once
#include <concepts>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/scene/Object.h"

namespace engine {

// Raised when a handle is dereferenced after its object has been destroyed.
class MissingReferenceError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A weak handle to a scene object or component. It converts to a T* that is null once
// the object has been destroyed, so `if (ref)` asks "exists and has not been destroyed".
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : life_(object ? object->liveness() : nullptr), object_(object) {}
    Ref(T& object) : Ref(&object) {}
    template <class U>
        requires std::convertible_to<U*, T*>
    Ref(const Ref<U>& other) : life_(other.life_), object_(other.object_) {}

    T* get() const { return life_ && life_->object ? object_ : nullptr; }
    operator T*() const { return get(); }
    T* operator->() const { return &Checked(); }
    T& operator*() const { return Checked(); }
    void reset() { *this = Ref(); }

private:
    template <class U>
    friend class Ref;

    T& Checked() const {
        if (T* object = get()) return *object;
        throw MissingReferenceError(object_ ? "the scene object behind this handle has been destroyed"
                                            : "the handle is empty");
    }

    std::shared_ptr<detail::Liveness> life_;
    T* object_ = nullptr;
};

}  // namespace engine
