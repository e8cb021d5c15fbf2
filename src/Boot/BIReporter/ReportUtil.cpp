/*
 * Answers a fixed system family and translates the engine's reachability, asked anew on each call,
 * into the network names used in reports.
 */
#include "Boot/BIReporter/ReportUtil.h"

#include "engine/app/Application.h"

namespace Ostrin::RunTime::Boot {

std::string ReportUtil::GetOSFamily() { return "Android"; }

std::string ReportUtil::GetNetworkType() {
    switch (engine::Application::internetReachability()) {
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork: return "Mobile";
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork: return "WiFi";
        // Also takes in values not listed above.
        default: return "None";
    }
}

}  // namespace Ostrin::RunTime::Boot
