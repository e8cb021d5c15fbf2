/*
 * Checks the debug preferences, a log level and four on/off switches, which are kept as integers
 * in PlayerPrefs. A getter answers with the caller's default until its key is stored. Setters must
 * also save, which the tests show by calling PlayerPrefs::Reload before reading the key again.
 */
#include "Boot/GMDebugPrefs.h"
#include "engine/app/PlayerPrefs.h"
#include "support/EngineTest.h"

using Ostrin::RunTime::Boot::GMDebugPrefs;
using engine::PlayerPrefs;

namespace {

class GMDebugPrefsTest : public ostrin::test::EngineTest {};

TEST_F(GMDebugPrefsTest, LogLevelDefaultsUntilSetAndSurvivesARestart) {
    EXPECT_EQ(GMDebugPrefs::GetLogLevelOrDefault(3), 3);
    // 0 is the telling value: a getter that took 0 for "not set" would answer 3 here.
    GMDebugPrefs::SetLogLevel(0);
    EXPECT_EQ(GMDebugPrefs::GetLogLevelOrDefault(3), 0);
    PlayerPrefs::Reload();  // what a restart reads is what was saved
    EXPECT_EQ(GMDebugPrefs::GetLogLevelOrDefault(3), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("GMSRDebuggerOpt.LogLevel", -1), 0);
}

TEST_F(GMDebugPrefsTest, SwitchesReadTheStoredNumberOrTheDefault) {
    struct Switch {
        const char* key;
        bool (*get)(bool);
        void (*set)(bool);
    };
    const Switch switches[] = {
        {"GMSRDebuggerOpt.EnableAirwallColliderCull", GMDebugPrefs::GetEnableAirwallColliderCullOrDefault,
         GMDebugPrefs::SetEnableAirwallColliderCull},
        {"GMSRDebuggerOpt.LogAirwallCullStats", GMDebugPrefs::GetLogAirwallCullStatsOrDefault,
         GMDebugPrefs::SetLogAirwallCullStats},
        {"GMSRDebuggerOpt.IsolateSrDebugFromDrs", GMDebugPrefs::GetIsolateSrDebugFromDrsOrDefault,
         GMDebugPrefs::SetIsolateSrDebugFromDrs},
        {"GMSRDebuggerOpt.AdaptSrDebugSizeToDrs", GMDebugPrefs::GetAdaptSrDebugSizeToDrsOrDefault,
         GMDebugPrefs::SetAdaptSrDebugSizeToDrs},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.key);
        EXPECT_TRUE(s.get(true));
        EXPECT_FALSE(s.get(false));
        // 7 is stored past the setter, which writes 0 or 1 itself. It must read as on, so a getter
        // that compared with 1 would fail.
        PlayerPrefs::SetInt(s.key, 7);
        EXPECT_TRUE(s.get(false));
        s.set(false);
        EXPECT_FALSE(s.get(true));  // a stored 0 is off whatever the default
        PlayerPrefs::Reload();
        // The default of -1 tells a stored 0 from a key that was never saved.
        EXPECT_EQ(PlayerPrefs::GetInt(s.key, -1), 0);
        s.set(true);
        PlayerPrefs::Reload();
        EXPECT_EQ(PlayerPrefs::GetInt(s.key, -1), 1);
        EXPECT_TRUE(s.get(false));
    }
}

}  // namespace
