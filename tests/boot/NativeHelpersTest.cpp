/*
 * Checks the flat grid index and the scan that runs the static NativeInit of marked types. The
 * index is computed directly and through Execute, which needs NativeInit to have run first. The
 * scan is tried on a small registry made for the test, where bad types must be logged and passed
 * over, and then through the engine, where loading the first scene triggers it.
 */
#include <climits>

#include "Boot/BootLibrary.h"
#include "Boot/NativeHelpers/GridFlatIndexUtil.h"
#include "Boot/NativeHelpers/NativeAutoInitAttribute.h"
#include "Boot/NativeHelpers/NativeAutoInitializer.h"
#include "boot/BootTestAccess.h"
#include "engine/scene/SceneManager.h"
#include "support/EngineTest.h"

using namespace Ostrin::RunTime::Boot;
using ostrin::test::BootTestAccess;

namespace {

TEST(GridFlatIndexUtil, ComputeAndExecuteWrapAroundIn32Bits) {
    struct Case {
        std::int32_t args[8];
        std::int32_t index;
    };
    // The arguments are a cell, the lowest corner of the box, and the strides of the first two
    // axes. The index is (a0-a3)*a6 + (a1-a4)*a7 + (a2-a5), so 2*100 + 3*10 + 4 = 234. The last
    // case gives 2*1000 + 5*50 + 2 = 2252. Overflow wraps: 65536*65536 is 2^32 and becomes 0, and
    // INT_MAX + 1 becomes INT_MIN.
    const Case cases[] = {
        {{2, 3, 4, 0, 0, 0, 100, 10}, 234},
        {{5, 5, 5, 5, 5, 5, 100, 10}, 0},
        {{0, 0, 0, 1, 0, 0, 100, 10}, -100},  // below the box: negative, no error
        {{INT_MAX, 0, 1, 0, 0, 0, 1, 1}, INT_MIN},
        {{65536, 0, 0, 0, 0, 0, 65536, 0}, 0},
        {{INT_MIN, 0, 0, 1, 0, 0, 1, 0}, INT_MAX},
        {{-3, 7, -2, -5, 2, -4, 1000, 50}, 2252},
    };
    GridFlatIndexUtil::NativeInit();
    for (const auto& c : cases) {
        const auto* a = c.args;
        EXPECT_EQ(GridFlatIndexUtil::Compute(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]), c.index) << c.index;
        EXPECT_EQ(GridFlatIndexUtil::Execute(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]), c.index) << c.index;
    }
    // The initialised flag is static, so it has to be cleared by hand to reach the state in which
    // Execute refuses to work.
    BootTestAccess::ForgetGridFlatIndexInit();
    EXPECT_THROW(GridFlatIndexUtil::Execute(2, 3, 4, 0, 0, 0, 100, 10), std::logic_error);
}

// Good and Unmarked share this counter, so a scan that also ran the unmarked type would make it 2.
int goodCalls = 0;
struct MissingInit {};
struct Throwing {
    static void NativeInit() { throw std::runtime_error("no native code"); }
};
struct Good {
    static void NativeInit() { ++goodCalls; }
};
struct Unmarked {
    static void NativeInit() { ++goodCalls; }
};

class NativeAutoInitializerTest : public ostrin::test::EngineTest {};

TEST_F(NativeAutoInitializerTest, ScanReportsBadTypesAndGoesOn) {
    engine::TypeRegistry registry;
    registry.Register<MissingInit>("Tests.MissingInit", "Lib").Attribute<NativeAutoInitAttribute>();
    registry.Register<Throwing>("Tests.Throwing", "Lib").Attribute<NativeAutoInitAttribute>().StaticMethod("NativeInit", &Throwing::NativeInit);
    registry.Register<Good>("Tests.Good", "Lib").Attribute<NativeAutoInitAttribute>().StaticMethod("NativeInit", &Good::NativeInit);
    registry.Register<Unmarked>("Tests.Unmarked", "Lib").StaticMethod("NativeInit", &Unmarked::NativeInit);

    goodCalls = 0;
    NativeAutoInitializer::InitLibrary(registry, "Lib");
    EXPECT_EQ(goodCalls, 1);
    EXPECT_EQ(log.Count(engine::LogType::Warning,
                        "[NativeAutoInitializer] Tests.MissingInit 标记了 [NativeAutoInit] 但未找到 NativeInit() 方法"),
              1u);
    EXPECT_EQ(log.Count(engine::LogType::Error, "[NativeAutoInitializer] Tests.Throwing.NativeInit() 执行失败: no native code"), 1u);
    // Exactly one warning and one error: the type that worked and the unmarked one leave no trace
    // in the log.
    EXPECT_EQ(log.entries().size(), 2u);

    NativeAutoInitializer::InitLibrary(registry, "Other");  // another library's types are not scanned
    EXPECT_EQ(goodCalls, 1);
}

TEST_F(NativeAutoInitializerTest, TheEngineRunsTheScanOnceBeforeTheFirstSceneLoads) {
    BootLibrary::Register();
    BootLibrary::Register();  // once per process
    // Cleared so that the flag seen in the load callback can come only from the scan and not from
    // an earlier NativeInit call.
    BootTestAccess::ForgetGridFlatIndexInit();
    bool initializedWhenLoading = false;
    engine::SceneManager::LoadScene("first", [&] { initializedWhenLoading = BootTestAccess::GridFlatIndexInitialized(); });
    EXPECT_TRUE(initializedWhenLoading);
    EXPECT_EQ(GridFlatIndexUtil::Execute(2, 3, 4, 0, 0, 0, 100, 10), 234);

    // Cleared once more: a second scan would set the flag again, so finding it unset after another
    // load shows that the scan ran for the first scene only.
    BootTestAccess::ForgetGridFlatIndexInit();
    engine::SceneManager::LoadScene("second", [] {});
    EXPECT_FALSE(BootTestAccess::GridFlatIndexInitialized());
    EXPECT_EQ(log.Count(engine::LogType::Warning), 0u);
    EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
}

}  // namespace
