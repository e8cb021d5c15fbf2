#pragma once
#include <random>

#include "engine/assets/PackageServices.h"

namespace Ostrin::RunTime::Boot {

// Build-side bundle writer: puts BundleEncryptConst::OffsetMin..OffsetMax random filler
// bytes in front of the built bundle. The filler carries no key; the data is unchanged.
class OffsetEncryption : public engine::assets::IBundleWriter {
public:
    engine::assets::BundleWriteResult Encrypt(const engine::assets::BundleWriteArgs& args) override;

private:
    // One generator for every call, seeded by the platform, never with a fixed seed.
    static std::mt19937 _random;
};

}  // namespace Ostrin::RunTime::Boot
