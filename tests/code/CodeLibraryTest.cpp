/*
 * Loads shared objects from byte vectors through CodeRuntime and checks what they add to the
 * process and why bad ones are refused. The helpers read a prebuilt fixture and patch its ELF
 * structures in a copy, so most refusals come from one valid library with a single thing wrong.
 * Loaded libraries and their types are process-wide state: the first library has to be loaded
 * before the cases that clash with it by name or type. A refusal is an empty result with one
 * logged error, not an exception.
 */
#include <elf.h>
#include <link.h>

#include <cstring>
#include <functional>
#include <iterator>

#include "engine/code/CodeRuntime.h"
#include "engine/code/TypeRegistry.h"
#include "engine/crypto/Digest.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Template.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

using namespace engine;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the fixture's name without its extension, so "fixture_a" reads fixture_a.so.
Bytes Fixture(const std::string& name) {
    return engine::ReadFileBytes(std::string(OSTRIN_CODE_FIXTURES) + "/" + name + ".so");
}

std::string ProcessMaps() {
    return engine::ReadFileText("/proc/self/maps");
}

// Copies the value out instead of casting the pointer, as an offset into a byte vector need not be
// aligned for T. Offset plus the size of T must lie inside the vector; nothing here checks it.
template <class T>
T ReadAt(const Bytes& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <class T>
void WriteAt(Bytes& bytes, std::size_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Rewrites the ELF header or the first loadable segment's program header.
void PatchHeader(Bytes& bytes, const std::function<void(ElfW(Ehdr)&)>& patch) {
    auto header = ReadAt<ElfW(Ehdr)>(bytes, 0);
    patch(header);
    WriteAt(bytes, 0, header);
}

// Changes only the first PT_LOAD entry and leaves other kinds of segment and later loadable ones
// alone. The table is walked with the size of the host's own program header as its stride, so the
// input must be an intact library of the host's ELF class.
void PatchFirstLoad(Bytes& bytes, const std::function<void(ElfW(Phdr)&)>& patch) {
    const auto header = ReadAt<ElfW(Ehdr)>(bytes, 0);
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        const std::size_t at = header.e_phoff + i * sizeof(ElfW(Phdr));
        auto segment = ReadAt<ElfW(Phdr)>(bytes, at);
        if (segment.p_type != PT_LOAD) continue;
        patch(segment);
        WriteAt(bytes, at, segment);
        return;
    }
    // FAIL records the failure and returns from this helper only; the calling test goes on with
    // the bytes unpatched.
    FAIL() << "no loadable segment";
}

class CodeLibraryTest : public ostrin::test::EngineTest {};

TEST_F(CodeLibraryTest, LoadsLibrariesFromMemoryOncePerContent) {
    const Bytes a = Fixture("fixture_a");
    const auto library = CodeRuntime::LoadLibrary(a);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->name(), "FixtureA");
    // The digest covers the whole file as given, so even a byte added behind the ELF content makes
    // it a different library.
    EXPECT_EQ(library->digest(), Digest::Hex(DigestKind::SHA256, a));
    EXPECT_EQ(CodeRuntime::FindLibrary("FixtureA"), library);
    EXPECT_EQ(library->types(), std::vector<std::string>{"fixture_a.Counter"});
    // Its types are in the type registry, owned by it, and their code runs.
    const auto types = TypeRegistry::Global().TypesOf("FixtureA");
    // Fatal, because the lines below index the first entry.
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0]->fullName(), "fixture_a.Counter");
    EXPECT_NE(types[0]->FindField("value_"), nullptr);
    // The method is called through this pointer next, so a null one has to end the test here.
    ASSERT_NE(types[0]->FindStaticMethod("Start"), nullptr);
    (*types[0]->FindStaticMethod("Start"))();
    EXPECT_EQ(log.Count(LogType::Log, "fixture_a started"), 1u);
    // Its component type is one that templates can name.
    EXPECT_EQ(library->componentTypes(), std::vector<std::string>{"fixture_a.Probe"});
    // The component is named by its registered type name in the JSON. The "hi" in the log line
    // below shows that the properties are set by the time the probe's awake code runs.
    const auto probe = Template::Parse(
        std::string_view(R"({"name": "probe", "components": [{"type": "fixture_a.Probe", "properties": {"label": "hi"}}]})"),
        "probe");
    EXPECT_EQ(probe.Instantiate().components().size(), 2u);  // its Transform and the probe
    EXPECT_EQ(log.Count(LogType::Log, "fixture_a.Probe awake: hi"), 1u);
    // Mapped from an anonymous memory file, never from a file on disk.
    EXPECT_NE(ProcessMaps().find("/memfd:code-" + library->digest().substr(0, 16)), std::string::npos);

    // The same bytes again answer the library already loaded; another library loads
    // beside it (its memory file must not be taken for the first one's).
    EXPECT_EQ(CodeRuntime::LoadLibrary(a), library);
    const auto b = CodeRuntime::LoadLibrary(Fixture("fixture_b"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name(), "FixtureB");
    EXPECT_EQ(CodeRuntime::FindLibrary("FixtureA"), library);
    // A name that was never loaded answers an empty pointer.
    EXPECT_FALSE(CodeRuntime::FindLibrary("FixtureC"));
}

TEST_F(CodeLibraryTest, BytesThatAreNoLoadableLibraryAnswerNoneAndSayWhy) {
    const Bytes a = Fixture("fixture_a");
    // The cases for a repeated name and for types known already need this library in place;
    // without it they would have nothing to clash with.
    ASSERT_TRUE(CodeRuntime::LoadLibrary(a));
    const auto edited = [&](const std::function<void(Bytes&)>& edit) {
        Bytes bytes = a;
        edit(bytes);
        return bytes;
    };
    // Keeps the first size bytes; size must not exceed the fixture's length.
    const auto cut = [&](std::size_t size) { return Bytes(a.begin(), a.begin() + std::ptrdiff_t(size)); };
    struct Case {
        const char* what;
        Bytes bytes;
        std::string reason;
    };
    // The edits keep everything else plausible so that the intended check is the one that refuses.
    // For the segment past the end, file and memory size are both set to the image size + 1, which
    // overruns at any offset while the two still agree. 0xfff0 program headers of 56 bytes each
    // need about 3.6 MB, more than the fixture holds. One zero byte added at the end leaves a
    // valid ELF file but changes the digest, which gives the same name with other content.
    const Case cases[] = {
        {"empty", {}, "not an ELF file"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "not an ELF file"},
        {"header cut", cut(40), "truncated ELF header"},
        {"tables cut", cut(a.size() / 2), "past the end (truncated)"},
        {"last byte cut", cut(a.size() - 1), "past the end (truncated)"},
        {"segment past the end", edited([&](Bytes& b) { PatchFirstLoad(b, [&](auto& s) { s.p_filesz = s.p_memsz = b.size() + 1; }); }),
         "segment 0 lies past the end"},
        {"other class", edited([](Bytes& b) { b[EI_CLASS] = ELFCLASS32; }), "ELF class"},
        {"executable", edited([](Bytes& b) { PatchHeader(b, [](auto& h) { h.e_type = ET_EXEC; }); }),
         "not a shared object"},
        {"other machine", edited([](Bytes& b) { PatchHeader(b, [](auto& h) { h.e_machine = EM_RISCV; }); }),
         "another machine"},
        {"program headers past the end", edited([](Bytes& b) { PatchHeader(b, [](auto& h) { h.e_phnum = 0xfff0; }); }),
         "program headers lie past the end"},
        {"same name, other bytes", edited([](Bytes& b) { b.push_back(0); }),
         "a different library named FixtureA is loaded already"},
        {"no descriptor", Fixture("fixture_no_descriptor"), "exports no ostrin_code_library"},
        {"other interface", Fixture("fixture_wrong_abi"), "built for code library interface"},
        {"unresolved symbol", Fixture("fixture_missing_symbol"), "ostrin_fixture_symbol_nobody_defines"},
        {"a type known already", Fixture("fixture_clash"), "Clash: type fixture_a.Counter is registered already"},
        {"a component type known already", Fixture("fixture_clash_component"),
         "ClashComponent: component type fixture_a.Probe is registered already"},
        {"registration throws", Fixture("fixture_throws"), "type registration failed: fixture refuses to register"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both counts are taken before the load because reasons repeat: "not an ELF file" is
        // expected by two cases, so only the increase by one belongs to this case.
        const auto loaded = CodeRuntime::Libraries().size();
        const auto logged = log.Count(LogType::Error, c.reason);
        EXPECT_FALSE(CodeRuntime::LoadLibrary(c.bytes));
        EXPECT_EQ(CodeRuntime::Libraries().size(), loaded);
        EXPECT_EQ(log.Count(LogType::Error, c.reason), logged + 1);
    }
    // A refused library registers nothing, not even its types that clash with nothing.
    EXPECT_TRUE(TypeRegistry::Global().TypesOf("ClashComponent").empty());
}

}  // namespace
