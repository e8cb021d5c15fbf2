#pragma once
#include <string>

namespace Ostrin::RunTime::Boot {

// Debug settings of the game logic kept in the stored preferences, so that they survive
// restarts. Switches are stored as 1 (on) or 0 (off); any non-zero number reads as on.
// Every write is saved at once. Main thread only.
class GMDebugPrefs {
public:
    static inline const std::string LogLevelKey = "GMSRDebuggerOpt.LogLevel";
    static inline const std::string EnableAirwallColliderCullKey = "GMSRDebuggerOpt.EnableAirwallColliderCull";
    static inline const std::string LogAirwallCullStatsKey = "GMSRDebuggerOpt.LogAirwallCullStats";
    static inline const std::string IsolateSrDebugFromDrsKey = "GMSRDebuggerOpt.IsolateSrDebugFromDrs";
    static inline const std::string AdaptSrDebugSizeToDrsKey = "GMSRDebuggerOpt.AdaptSrDebugSizeToDrs";

    static int GetLogLevelOrDefault(int defaultLogLevel);
    static void SetLogLevel(int logLevel);

    static bool GetEnableAirwallColliderCullOrDefault(bool defaultEnabled);
    static void SetEnableAirwallColliderCull(bool enabled);
    static bool GetLogAirwallCullStatsOrDefault(bool defaultEnabled);
    static void SetLogAirwallCullStats(bool enabled);
    static bool GetIsolateSrDebugFromDrsOrDefault(bool defaultEnabled);
    static void SetIsolateSrDebugFromDrs(bool enabled);
    static bool GetAdaptSrDebugSizeToDrsOrDefault(bool defaultEnabled);
    static void SetAdaptSrDebugSizeToDrs(bool enabled);

private:
    static bool GetSwitch(const std::string& key, bool defaultEnabled);
    static void SetSwitch(const std::string& key, bool enabled);
};

}  // namespace Ostrin::RunTime::Boot
