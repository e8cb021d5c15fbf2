#include "engine/android/JavaBridge.h"
#include "engine/android/PlatformClasses.h"
#include "support/EngineTest.h"

using namespace engine::android;

namespace {

class JavaBridgeTest : public ostrin::test::EngineTest {
protected:
    JavaBridgeTest() {
        profile.identifier = "com.example.app";
        ApplyProfile();
        JavaRuntime::Reset();
    }
    ~JavaBridgeTest() override { JavaRuntime::Reset(); }
};

// A class defined as a later emulation would define one: a constructor, instance state,
// a static field and method.
JavaClassDefinition Counter() {
    JavaClassDefinition counter{.name = "com.example.Counter"};
    counter.constructor = [](const JavaArgs& args) {
        ExpectArgs("com.example.Counter", "<init>", args, {JavaParam::Int});
        return JavaInstance{"", std::make_shared<std::int32_t>(std::get<std::int32_t>(args[0]))};
    };
    counter.methods["add"] = [](JavaInstance& self, const JavaArgs& args) -> JavaValue {
        ExpectArgs("com.example.Counter", "add", args, {JavaParam::Int});
        auto& value = *std::static_pointer_cast<std::int32_t>(self.state);
        value += std::get<std::int32_t>(args[0]);
        return value;
    };
    counter.staticFields["LIMIT"] = [] { return JavaValue(std::int32_t(10)); };
    counter.staticMethods["describe"] = [](const JavaArgs& args) -> JavaValue {
        ExpectArgs("com.example.Counter", "describe", args, {JavaParam::Object, JavaParam::String});
        return JavaTypeName(args[0]) + ":" + std::get<std::string>(args[1]);
    };
    return counter;
}

TEST_F(JavaBridgeTest, ThePlatformGivesTheActivityItsContextAndThePackageName) {
    JavaClass player(PlayerClassName);
    auto activity = player.GetStatic<JavaObject>("currentActivity");
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity.className(), ActivityClassName);
    auto context = activity.Call<JavaObject>("getApplicationContext");
    EXPECT_EQ(context.className(), ContextClassName);
    EXPECT_EQ(context.Call<std::string>("getPackageName"), "com.example.app");
}

TEST_F(JavaBridgeTest, ClassesObjectsAndBoxedArgumentsWithReleasesRecorded) {
    JavaRuntime::DefineClass(Counter());
    {
        JavaClass counterClass("com.example.Counter");
        JavaObject counter("com.example.Counter", {JavaValue(std::int32_t(5))});
        EXPECT_EQ(counter.Call<std::int32_t>("add", std::int32_t(2)), 7);
        EXPECT_EQ(counterClass.GetStatic<std::int32_t>("LIMIT"), 10);
        EXPECT_EQ(counterClass.CallStatic<std::string>("describe", counter, "x"), "com.example.Counter:x");
        EXPECT_EQ(counterClass.CallStatic<std::string>("describe", std::int32_t(4), "boxed"), "int:boxed");
        EXPECT_EQ(counterClass.CallStatic<std::string>("describe", nullptr, "n"), "null:n");
        // Wrong arguments match no method.
        EXPECT_THROW(counter.Call<std::int32_t>("add", "two"), JavaException);
        EXPECT_THROW(counterClass.CallStatic("describe", counter), JavaException);
        EXPECT_EQ(JavaRuntime::releaseCount(), 0u);
    }
    EXPECT_EQ(JavaRuntime::releasedReferences(),
              (std::vector<std::string>{"com.example.Counter", "class com.example.Counter"}));
}

TEST_F(JavaBridgeTest, MissingClassesMethodsAndFieldsRaiseTheBridgesException) {
    JavaRuntime::DefineClass(Counter());
    JavaClass kept("com.example.Counter");  // made before the method goes: keeps it
    JavaRuntime::RemoveMethod("com.example.Counter", "describe");
    EXPECT_EQ(kept.CallStatic<std::string>("describe", nullptr, "still"), "null:still");
    JavaClass later("com.example.Counter");
    try {
        later.CallStatic("describe", nullptr, "x");
        ADD_FAILURE() << "no exception";
    } catch (const JavaException& e) {
        EXPECT_NE(std::string(e.what()).find("NoSuchMethodError"), std::string::npos) << e.what();
    }
    EXPECT_THROW(later.GetStatic<std::int32_t>("MISSING"), JavaException);
    JavaRuntime::RemoveClass("com.example.Counter");
    try {
        JavaClass gone("com.example.Counter");
        ADD_FAILURE() << "no exception";
    } catch (const JavaException& e) {
        EXPECT_STREQ(e.what(), "java.lang.ClassNotFoundException: com.example.Counter");
    }
    EXPECT_THROW(JavaObject("com.example.Counter", {}), JavaException);
    JavaObject none;
    EXPECT_THROW(none.Call("anything"), JavaException);

    // Reset brings back the platform's own classes only.
    JavaRuntime::RemoveClass(PlayerClassName);
    EXPECT_THROW(JavaClass{PlayerClassName}, JavaException);
    JavaRuntime::Reset();
    EXPECT_NO_THROW(JavaClass{PlayerClassName});
    EXPECT_EQ(JavaRuntime::releaseCount(), 1u);
}

}  // namespace
