#include "engine/code/CodeRuntime.h"

#include <cstring>
#include <stdexcept>

#include "engine/code/CodeLibraryEntry.h"
#include "engine/code/LibraryName.h"
#include "engine/core/Log.h"
#include "engine/crypto/Digest.h"

namespace engine {

namespace {

// Never destroyed: loaded code stays mapped until the process ends, and the
// registrations it made must not outlive the objects that hold them.
struct RuntimeState {
    AotMetadataStore metadata;
    std::vector<std::shared_ptr<const CodeLibrary>> libraries;
    std::vector<std::unique_ptr<SharedObject>> refused;  // mapped, then refused: kept mapped
};

RuntimeState& State() {
    static RuntimeState* state = new RuntimeState;
    return *state;
}

// Collects what a library registers, so that nothing reaches the registries unless the
// whole registration succeeded and clashes with nothing known.
class CollectingRegistrar final : public CodeLibraryRegistrar {
public:
    void CheckConflicts() const {
        for (std::size_t i = 0; i < types_.size(); ++i) {
            if (const TypeInfo* known = TypeRegistry::Global().Find(types_[i].type))
                throw std::runtime_error("type " + types_[i].fullName + " is registered already as " + known->fullName());
            for (std::size_t j = 0; j < i; ++j)
                if (types_[j].type == types_[i].type || types_[j].fullName == types_[i].fullName)
                    throw std::runtime_error("registers type " + types_[i].fullName + " twice");
        }
    }

    // Registers everything collected; answers the full names of the types.
    std::vector<std::string> Commit(const std::string& library) {
        std::vector<std::string> names;
        for (auto& pending : types_) {
            pending.commit(library);
            names.push_back(pending.fullName);
        }
        return names;
    }

protected:
    void AddType(std::type_index type, const std::string& fullName, TypeCommit commit) override {
        types_.push_back({type, fullName, std::move(commit)});
    }

private:
    struct PendingType {
        std::type_index type;
        std::string fullName;
        TypeCommit commit;
    };
    std::vector<PendingType> types_;
};

std::string DescriptorName(const CodeLibraryDescriptor& descriptor) {
    if (!descriptor.name) return {};
    return std::string(descriptor.name, ::strnlen(descriptor.name, kMaxLibraryNameLength + 1));
}

std::shared_ptr<const CodeLibrary> Register(std::unique_ptr<SharedObject>& object, const std::string& digest) {
    const auto* descriptor = static_cast<const CodeLibraryDescriptor*>(object->Symbol(kCodeLibraryDescriptorSymbol));
    if (!descriptor) throw std::runtime_error(std::string("exports no ") + kCodeLibraryDescriptorSymbol);
    if (descriptor->abi != kCodeLibraryAbi)
        throw std::runtime_error("built for code library interface " + std::to_string(descriptor->abi) +
                                 ", this runtime has " + std::to_string(kCodeLibraryAbi));
    const std::string name = DescriptorName(*descriptor);
    if (!IsValidLibraryName(name)) throw std::runtime_error("declares an invalid name \"" + name + "\"");
    if (CodeRuntime::FindLibrary(name)) throw std::runtime_error("a different library named " + name + " is loaded already");

    CollectingRegistrar registrar;
    try {
        if (descriptor->registerTypes) descriptor->registerTypes(registrar);
    } catch (const std::exception& e) {
        throw std::runtime_error(name + ": type registration failed: " + e.what());
    }
    try {
        registrar.CheckConflicts();
    } catch (const std::exception& e) {
        throw std::runtime_error(name + ": " + e.what());
    }
    auto types = registrar.Commit(name);
    return std::make_shared<CodeLibrary>(name, digest, std::move(types), std::move(object));
}

}  // namespace

MetadataLoadCode CodeRuntime::LoadMetadataForAOTAssembly(std::span<const std::uint8_t> bytes, MetadataMode mode) {
    return State().metadata.Load(bytes, mode);
}

const AotMetadataStore& CodeRuntime::Metadata() { return State().metadata; }

std::shared_ptr<const CodeLibrary> CodeRuntime::LoadLibrary(std::span<const std::uint8_t> bytes) {
    RuntimeState& state = State();
    const std::string digest = Digest::Hex(DigestKind::SHA256, bytes);
    for (const auto& library : state.libraries)
        if (library->digest() == digest) return library;

    const std::string what = "code library (" + std::to_string(bytes.size()) + " bytes, sha256 " + digest.substr(0, 16) + ")";
    std::unique_ptr<SharedObject> object;
    try {
        object = SharedObject::Load(bytes, "code-" + digest.substr(0, 16));
    } catch (const std::exception& e) {
        Log::Error(what + " not loaded: " + e.what());
        return nullptr;
    }
    try {
        auto library = Register(object, digest);
        state.libraries.push_back(library);
        Log::Info("code library " + library->name() + " loaded");
        return library;
    } catch (const std::exception& e) {
        state.refused.push_back(std::move(object));
        Log::Error(what + " refused: " + e.what());
        return nullptr;
    }
}

std::shared_ptr<const CodeLibrary> CodeRuntime::FindLibrary(std::string_view name) {
    for (const auto& library : State().libraries)
        if (library->name() == name) return library;
    return nullptr;
}

std::vector<std::shared_ptr<const CodeLibrary>> CodeRuntime::Libraries() { return State().libraries; }

}  // namespace engine
