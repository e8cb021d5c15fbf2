/*
 * Checks whole-file reading and writing and the ownership of file descriptors against real files
 * in a temporary folder. The plain functions throw when a file cannot be opened, while the Try
 * variants answer an empty result for a missing one.
 */
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "engine/core/FileIo.h"
#include "support/EngineTest.h"

using namespace engine;

namespace {

TEST(FileIoTest, WritesAndReadsWholeFilesAndNamesTheFileWhenItFails) {
    ostrin::test::TempDir temp;
    // The length is given because a plain C string would end at the zero byte: 5 + 1 + 11 = 17
    // bytes.
    const std::string content("bytes\0with a zero", 17);
    WriteFileBytes(temp / "a.bin", content);
    EXPECT_EQ(ReadFileText(temp / "a.bin"), content);
    EXPECT_EQ(ReadFileBytes(temp / "a.bin").size(), content.size());
    WriteFileBytes(temp / "a.bin", std::string_view("short"));  // truncates
    EXPECT_EQ(TryReadFileText(temp / "a.bin"), "short");

    EXPECT_EQ(TryReadFileText(temp / "missing"), std::nullopt);
    EXPECT_EQ(TryReadFileBytes(temp / "missing"), std::nullopt);
    try {
        (void)ReadFileBytes(temp / "missing");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
    EXPECT_THROW(WriteFileBytes(temp / "no-folder" / "x", std::string_view("x")), std::runtime_error);
}

TEST(FileIoTest, ADescriptorClosesWhenItGoesAndMovesItsOwnership) {
    ostrin::test::TempDir temp;
    WriteFileBytes(temp / "f", std::string_view("x"));
    int raw = -1;
    {
        UniqueFd fd = OpenFile(temp / "f", O_RDONLY);
        raw = fd.get();
        ASSERT_GE(raw, 0);
        // The open flags did not ask for close-on-exec; OpenFile adds it.
        EXPECT_NE(::fcntl(raw, F_GETFD) & FD_CLOEXEC, 0);
        UniqueFd moved = std::move(fd);
        EXPECT_FALSE(fd);
        EXPECT_EQ(moved.get(), raw);
    }
    // Asked right after the scope ends, before another open could reuse the same number.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed
    EXPECT_FALSE(TryOpenFile(temp / "missing", O_RDONLY));
}

}  // namespace
