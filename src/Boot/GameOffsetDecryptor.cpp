/*
 * Hands on the stored offset as the file offset, without any calculation.
 */
#include "Boot/GameOffsetDecryptor.h"

namespace Ostrin::RunTime::Boot {

std::int64_t GameOffsetDecryptor::GetFileOffset(const engine::assets::BundleReadArgs& args) {
    return std::int64_t(args.storedOffset);
}

}  // namespace Ostrin::RunTime::Boot
