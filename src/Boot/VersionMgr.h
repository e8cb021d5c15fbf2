#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Boot/VersionInfo.h"

namespace Ostrin::RunTime::Boot {

// The version check: the version record last downloaded and the version installed on
// the device. Made at the first access and kept for the life of the process. Main
// thread only.
class VersionMgr {
public:
    static VersionMgr& instance();

    // The record last downloaded; none until the first download succeeds.
    std::optional<VersionInfo> removeVersion;

    // The record's resource version "m.r.d.res", "1.0" while there is no record.
    std::string GetVersionStr() const;
    // The record's code version "m.r.d", "1.0" while there is no record.
    std::string GetCodeVersionStr() const;
    // The stored preference "LOCALTIONVERSION": the version last installed, "1.0" when
    // absent.
    std::string localVersion() const;

private:
    VersionMgr() = default;
    static inline std::unique_ptr<VersionMgr> _instance;
};

}  // namespace Ostrin::RunTime::Boot
