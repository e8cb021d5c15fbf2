#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/code/SharedObject.h"

namespace engine {

// A code library the runtime has loaded: its declared name, the digest of the bytes it
// came from and the types it registered. It stays loaded for the life of the process.
class CodeLibrary {
public:
    CodeLibrary(std::string name, std::string digest, std::vector<std::string> types,
                std::vector<std::string> componentTypes, std::unique_ptr<SharedObject> object)
        : name_(std::move(name)), digest_(std::move(digest)), types_(std::move(types)),
          componentTypes_(std::move(componentTypes)), object_(std::move(object)) {}

    const std::string& name() const { return name_; }
    const std::string& digest() const { return digest_; }  // SHA-256 hex
    // Full names of the types it registered, in its order.
    const std::vector<std::string>& types() const { return types_; }
    // Names of the component types it registered, which templates can now name.
    const std::vector<std::string>& componentTypes() const { return componentTypes_; }

private:
    std::string name_;
    std::string digest_;
    std::vector<std::string> types_;
    std::vector<std::string> componentTypes_;
    std::unique_ptr<SharedObject> object_;
};

}  // namespace engine
