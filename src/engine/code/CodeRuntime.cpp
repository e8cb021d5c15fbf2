/*
 * Turns bytes into registered code libraries and hands metadata images to their store. A load
 * hashes the bytes, answers the earlier library if the digest is known, and otherwise maps the
 * object, reads its descriptor and runs its registration function against a collector. Only after
 * the collected entries pass the conflict check are they committed to the global registries and
 * the library listed. Everything shares one process-wide state, which also holds the objects that
 * were mapped and then refused.
 */
#include "engine/code/CodeRuntime.h"

#include <cstring>
#include <optional>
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
        // AddType fills in the type of every entry in this list, so the optional can be
        // dereferenced. The lookup goes by type identity, not by full name.
        CheckEach(types_, "type", [](const Pending& p) -> std::string {
            const TypeInfo* known = TypeRegistry::Global().Find(*p.type);
            return known ? " is registered already as " + known->fullName() : "";
        });
        CheckEach(components_, "component type", [](const Pending& p) -> std::string {
            return ComponentRegistry::Find(p.name) ? " is registered already" : "";
        });
    }

    // Registers everything collected.
    void CommitAll(const std::string& library) {
        // Commits cannot be rolled back, and TypeRegistry throws on a type it already knows, so
        // CheckConflicts has to pass before the first one runs.
        for (auto& pending : types_) pending.commit(library);
        for (auto& pending : components_) pending.commit(library);
    }

    std::vector<std::string> TypeNames() const { return Names(types_); }
    std::vector<std::string> ComponentNames() const { return Names(components_); }

protected:
    void AddType(std::type_index type, const std::string& fullName, Commit commit) override {
        types_.push_back({fullName, std::move(commit), type});
    }
    void AddComponentType(const std::string& componentName, Commit commit) override {
        components_.push_back({componentName, std::move(commit), std::nullopt});
    }

private:
    struct Pending {
        std::string name;
        Commit commit;
        std::optional<std::type_index> type;  // of a type registration
    };
    // Throws when an entry is known already (known answers how) or listed twice.
    template <class Known>
    static void CheckEach(const std::vector<Pending>& list, const std::string& kind, Known known) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (const std::string clash = known(list[i]); !clash.empty())
                throw std::runtime_error(kind + " " + list[i].name + clash);
            // Compares each entry with the earlier ones only. Component entries carry no type, and
            // two empty optionals compare equal, so without the test of list[i].type a library's
            // second component would be reported as a repeat whatever its name.
            for (std::size_t j = 0; j < i; ++j)
                if (list[j].name == list[i].name || (list[i].type && list[j].type == list[i].type))
                    throw std::runtime_error("registers " + kind + " " + list[i].name + " twice");
        }
    }
    static std::vector<std::string> Names(const std::vector<Pending>& pending) {
        std::vector<std::string> names;
        for (const auto& p : pending) names.push_back(p.name);
        return names;
    }
    std::vector<Pending> types_;
    std::vector<Pending> components_;
};

std::string DescriptorName(const CodeLibraryDescriptor& descriptor) {
    if (!descriptor.name) return {};
    // Reads at most one character past the limit: a 300-character name comes back as 256
    // characters, which IsValidLibraryName refuses, while one of 255 comes back whole. A null name
    // becomes the empty string and is refused as well.
    return std::string(descriptor.name, ::strnlen(descriptor.name, kMaxLibraryNameLength + 1));
}

// Takes the object by reference and moves from it only in the last statement, so that when a check
// throws, the caller still owns the mapped object and can keep it.
std::shared_ptr<const CodeLibrary> Register(std::unique_ptr<SharedObject>& object, const std::string& digest) {
    const auto* descriptor = static_cast<const CodeLibraryDescriptor*>(object->Symbol(kCodeLibraryDescriptorSymbol));
    if (!descriptor) throw std::runtime_error(std::string("exports no ") + kCodeLibraryDescriptorSymbol);
    // Checked before the other fields are read, since their layout depends on the interface
    // number.
    if (descriptor->abi != kCodeLibraryAbi)
        throw std::runtime_error("built for code library interface " + std::to_string(descriptor->abi) +
                                 ", this runtime has " + std::to_string(kCodeLibraryAbi));
    const std::string name = DescriptorName(*descriptor);
    if (!IsValidLibraryName(name)) throw std::runtime_error("declares an invalid name \"" + name + "\"");
    // LoadLibrary has already answered identical bytes by digest, so a name match here means
    // different content.
    if (CodeRuntime::FindLibrary(name)) throw std::runtime_error("a different library named " + name + " is loaded already");

    CollectingRegistrar registrar;
    try {
        if (descriptor->registerTypes) descriptor->registerTypes(registrar);
    } catch (...) {
        // Library code may throw anything; turning it into a runtime_error lets the std::exception
        // handler in LoadLibrary catch it.
        throw std::runtime_error(name + ": type registration failed: " + DescribeException(std::current_exception()));
    }
    try {
        registrar.CheckConflicts();
    } catch (const std::exception& e) {
        throw std::runtime_error(name + ": " + e.what());
    }
    registrar.CommitAll(name);
    return std::make_shared<CodeLibrary>(name, digest, registrar.TypeNames(), registrar.ComponentNames(), std::move(object));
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
        // Dropping the object would close its memory file and free the descriptor number. If that
        // was 7, a later library could also get /proc/self/fd/7, and the loader would take it for
        // this one.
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
