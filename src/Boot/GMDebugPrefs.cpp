/*
 * Keeps debug settings in PlayerPrefs. The named switch accessors only choose a key and pass it to
 * GetSwitch or SetSwitch, while the log level is stored as a plain number. A stored value takes
 * precedence over the default the caller passes in.
 */
#include "Boot/GMDebugPrefs.h"

#include "engine/app/PlayerPrefs.h"

namespace Ostrin::RunTime::Boot {

using engine::PlayerPrefs;

int GMDebugPrefs::GetLogLevelOrDefault(int defaultLogLevel) {
    // HasKey is what tells a stored level of 0 from a level never set. The number is returned as
    // stored, without a range check.
    return PlayerPrefs::HasKey(LogLevelKey) ? PlayerPrefs::GetInt(LogLevelKey) : defaultLogLevel;
}

void GMDebugPrefs::SetLogLevel(int logLevel) {
    PlayerPrefs::SetInt(LogLevelKey, logLevel);
    PlayerPrefs::Save();
}

bool GMDebugPrefs::GetSwitch(const std::string& key, bool defaultEnabled) {
    // A stored 0 means off even if defaultEnabled is true; the default counts only while the key
    // is missing.
    return PlayerPrefs::HasKey(key) ? PlayerPrefs::GetInt(key) != 0 : defaultEnabled;
}

void GMDebugPrefs::SetSwitch(const std::string& key, bool enabled) {
    PlayerPrefs::SetInt(key, enabled ? 1 : 0);
    PlayerPrefs::Save();
}

bool GMDebugPrefs::GetEnableAirwallColliderCullOrDefault(bool defaultEnabled) {
    return GetSwitch(EnableAirwallColliderCullKey, defaultEnabled);
}
void GMDebugPrefs::SetEnableAirwallColliderCull(bool enabled) { SetSwitch(EnableAirwallColliderCullKey, enabled); }

bool GMDebugPrefs::GetLogAirwallCullStatsOrDefault(bool defaultEnabled) {
    return GetSwitch(LogAirwallCullStatsKey, defaultEnabled);
}
void GMDebugPrefs::SetLogAirwallCullStats(bool enabled) { SetSwitch(LogAirwallCullStatsKey, enabled); }

bool GMDebugPrefs::GetIsolateSrDebugFromDrsOrDefault(bool defaultEnabled) {
    return GetSwitch(IsolateSrDebugFromDrsKey, defaultEnabled);
}
void GMDebugPrefs::SetIsolateSrDebugFromDrs(bool enabled) { SetSwitch(IsolateSrDebugFromDrsKey, enabled); }

bool GMDebugPrefs::GetAdaptSrDebugSizeToDrsOrDefault(bool defaultEnabled) {
    return GetSwitch(AdaptSrDebugSizeToDrsKey, defaultEnabled);
}
void GMDebugPrefs::SetAdaptSrDebugSizeToDrs(bool enabled) { SetSwitch(AdaptSrDebugSizeToDrsKey, enabled); }

}  // namespace Ostrin::RunTime::Boot
