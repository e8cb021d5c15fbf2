#pragma once
#include <cstdint>

#include "engine/assets/PackageServices.h"

namespace Ostrin::RunTime::Boot {

// Run-time bundle reader: a bundle's data begins after the prefix whose length the
// manifest records.
class GameOffsetDecryptor : public engine::assets::IBundleOffsetReader {
public:
    std::int64_t GetFileOffset(const engine::assets::BundleReadArgs& args) override;
};

}  // namespace Ostrin::RunTime::Boot
