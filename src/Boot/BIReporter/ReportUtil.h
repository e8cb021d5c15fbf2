#pragma once
#include <string>

namespace Ostrin::RunTime::Boot {

// Computed device properties of analytics reports.
struct ReportUtil {
    // "Android".
    static std::string GetOSFamily();
    // "Mobile" over the carrier's data network, "WiFi" over a local network, else "None".
    static std::string GetNetworkType();
};

}  // namespace Ostrin::RunTime::Boot
