/*
 * Decides from the bytes alone whether the dynamic loader should be given them. The checks build
 * on each other: the length is tested before the header is copied out, the header's sizes before
 * the program header table is walked, and each segment's range before it counts. The first failed
 * check ends the work with its reason.
 */
#include "engine/code/ElfCheck.h"

#include <elf.h>
#include <link.h>

#include <cstring>

namespace engine {

namespace {

#if defined(__x86_64__)
constexpr int kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kHostMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kHostMachine = EM_386;
#elif defined(__arm__)
constexpr int kHostMachine = EM_ARM;
#else
#error "unknown host machine for code libraries"
#endif
constexpr int kHostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr int kHostByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// A table of count entries of entrySize bytes at offset lies inside size bytes.
bool TableFits(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize, std::size_t size) {
    // Testing the offset first keeps the subtraction below from wrapping around.
    if (offset > size) return false;
    // Divides instead of multiplying, so that huge values cannot overflow. With size 1000, offset
    // 900 and two entries of 56 bytes, 100 / 2 = 50 is less than 56, so the table does not fit. A
    // count of zero passes without the division.
    return count == 0 || entrySize <= (size - offset) / count;
}

template <class T>
T ReadAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Copied out rather than cast, because the offset may not be aligned for T.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

}  // namespace

std::optional<std::string> CheckSharedObject(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return "not an ELF file";
    if (bytes.size() < sizeof(ElfW(Ehdr))) return "truncated ELF header";
    const auto header = ReadAt<ElfW(Ehdr)>(bytes, 0);
    if (header.e_ident[EI_CLASS] != kHostClass) return "ELF class does not match this process";
    if (header.e_ident[EI_DATA] != kHostByteOrder) return "ELF byte order does not match this process";
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT) return "unknown ELF version";
    if (header.e_type != ET_DYN) return "not a shared object";
    if (header.e_machine != kHostMachine) return "built for another machine";
    if (header.e_ehsize != sizeof(ElfW(Ehdr))) return "unexpected ELF header size";

    // PN_XNUM marks a real count stored elsewhere in the file; such files are refused rather than
    // followed there.
    if (header.e_phnum == 0 || header.e_phnum >= PN_XNUM) return "bad program header count";
    if (header.e_phentsize != sizeof(ElfW(Phdr))) return "unexpected program header size";
    if (!TableFits(header.e_phoff, header.e_phnum, header.e_phentsize, bytes.size()))
        return "program headers lie past the end (truncated)";
    // A file without section headers passes whatever entry size it states, though its table offset
    // must still lie within the bytes.
    if (header.e_shnum != 0 && header.e_shentsize != sizeof(ElfW(Shdr))) return "unexpected section header size";
    if (!TableFits(header.e_shoff, header.e_shnum, header.e_shentsize, bytes.size()))
        return "section headers lie past the end (truncated)";

    bool hasLoad = false;
    bool hasDynamic = false;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        const auto segment = ReadAt<ElfW(Phdr)>(bytes, header.e_phoff + i * sizeof(ElfW(Phdr)));
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        if (!TableFits(segment.p_offset, 1, segment.p_filesz, bytes.size()))
            return "segment " + std::to_string(i) + " lies past the end (truncated)";
        if (segment.p_type == PT_DYNAMIC) {
            hasDynamic = true;
        } else {
            // The opposite case is normal: memory beyond the file's part is zero-filled, as for
            // uninitialised data.
            if (segment.p_filesz > segment.p_memsz) return "segment " + std::to_string(i) + " is larger on file than in memory";
            hasLoad = true;
        }
    }
    if (!hasLoad) return "no loadable segment";
    if (!hasDynamic) return "no dynamic section";
    return std::nullopt;
}

}  // namespace engine
