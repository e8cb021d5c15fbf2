/*
 * Reads a built bundle whole and returns a copy with a random number of random bytes in front,
 * together with that number, which a reader needs to find the data; the source file is left as it
 * was.
 */
#include "Boot/OffsetEncryption.h"

#include <algorithm>

#include "Boot/BundleEncryptConst.h"
#include "engine/assets/VerifiedFile.h"

namespace Ostrin::RunTime::Boot {

std::mt19937 OffsetEncryption::_random{std::random_device{}()};

engine::assets::BundleWriteResult OffsetEncryption::Encrypt(const engine::assets::BundleWriteArgs& args) {
    const int offset =
        std::uniform_int_distribution<int>(BundleEncryptConst::OffsetMin, BundleEncryptConst::OffsetMax)(_random);
    auto file = engine::assets::ReadWholeFile(args.filePath);
    if (auto* error = std::get_if<std::string>(&file)) throw std::runtime_error("OffsetEncryption: " + *error);
    const auto& bytes = std::get<engine::assets::ByteBuffer>(file);

    engine::assets::BundleWriteResult result;
    // With an offset of 40 and a file of 1000 bytes the result has 1040: filler at 0 to 39, the
    // file from 40 on.
    result.encryptedData.resize(std::size_t(offset) + bytes.size());
    // Drawn as int because the standard does not allow a byte type for this distribution; 0 to 255
    // fits the cast below exactly.
    std::uniform_int_distribution<int> filler(0, 255);
    for (int i = 0; i < offset; ++i) result.encryptedData[std::size_t(i)] = std::uint8_t(filler(_random));
    std::copy(bytes.data(), bytes.data() + bytes.size(), result.encryptedData.begin() + offset);
    result.encrypted = true;
    result.offset = offset;
    return result;
}

}  // namespace Ostrin::RunTime::Boot
