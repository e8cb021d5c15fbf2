/*
 * Drives the Java bridge through JavaClass and JavaObject handles and checks the values,
 * exceptions and release records that come back. The fixture sets a package identifier and resets
 * JavaRuntime around each test, because class definitions are static state shared by the tests. A
 * helper builds a sample class that tests register, call and take apart again. The last test goes
 * from the activity's context through the file provider to an install request, which it reads back
 * from PackageInstaller.
 */
#include "engine/android/JavaBridge.h"
#include "engine/android/PackageInstaller.h"
#include "engine/android/PlatformClasses.h"
#include "support/EngineTest.h"

using namespace engine::android;

namespace {

class JavaBridgeTest : public ostrin::test::EngineTest {
protected:
    // The identifier must be applied before a test body runs: the package name and the file
    // provider's authority are expected to match it.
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
        // The arguments are checked before std::get reads them, since std::get would throw its own
        // exception type for a wrong alternative and the callers expect a JavaException.
        ExpectArgs("com.example.Counter", "<init>", args, {JavaParam::Int});
        return JavaInstance{"", std::make_shared<std::int32_t>(std::get<std::int32_t>(args[0]))};
    };
    counter.methods["add"] = [](JavaInstance& self, const JavaArgs& args) -> JavaValue {
        ExpectArgs("com.example.Counter", "add", args, {JavaParam::Int});
        // The state carries no type, and this cast checks nothing at run time, so it must name the
        // int32_t the constructor stored. The reference points into the shared state, so the sum
        // stays with the object: made with 5, add(2) leaves and returns 7.
        auto& value = *std::static_pointer_cast<std::int32_t>(self.state);
        value += std::get<std::int32_t>(args[0]);
        return value;
    };
    counter.staticFields["LIMIT"] = [] { return JavaValue(std::int32_t(10)); };
    counter.staticMethods["describe"] = [](const JavaArgs& args) -> JavaValue {
        ExpectArgs("com.example.Counter", "describe", args, {JavaParam::Object, JavaParam::String});
        // An Object parameter takes more than objects: an object is named by its class, a boxed
        // number as int and a null as null.
        return JavaTypeName(args[0]) + ":" + std::get<std::string>(args[1]);
    };
    return counter;
}

TEST_F(JavaBridgeTest, ThePlatformGivesTheActivityItsContextAndThePackageName) {
    JavaClass player(PlayerClassName);
    auto activity = player.GetStatic<JavaObject>("currentActivity");
    // Asserted because the next line calls a method on the activity, and a call on an empty
    // JavaObject throws.
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity.className(), ActivityClassName);
    auto context = activity.Call<JavaObject>("getApplicationContext");
    EXPECT_EQ(context.className(), ContextClassName);
    EXPECT_EQ(context.Call<std::string>("getPackageName"), "com.example.app");
}

TEST_F(JavaBridgeTest, ClassesObjectsAndBoxedArgumentsWithReleasesRecorded) {
    JavaRuntime::DefineClass(Counter());
    {
        // The order of these two declarations matters. Locals go in reverse order, so the object
        // is released before the class, which is the order checked after the block.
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
        // No call above, failed ones included, may record a release while both handles are alive.
        EXPECT_EQ(JavaRuntime::releaseCount(), 0u);
    }
    // An object is recorded under its class name, a class handle with the word class in front.
    EXPECT_EQ(JavaRuntime::releasedReferences(),
              (std::vector<std::string>{"com.example.Counter", "class com.example.Counter"}));
}

TEST_F(JavaBridgeTest, MissingClassesMethodsAndFieldsRaiseTheBridgesException) {
    JavaRuntime::DefineClass(Counter());
    JavaClass kept("com.example.Counter");  // made before the method goes: keeps it
    JavaRuntime::RemoveMethod("com.example.Counter", "describe");
    EXPECT_EQ(kept.CallStatic<std::string>("describe", nullptr, "still"), "null:still");
    // Made after the removal, so it sees the definition without the method, while the handle made
    // earlier still answers.
    JavaClass later("com.example.Counter");
    // Written as a try block because the message is checked too; without ADD_FAILURE a call that
    // throws nothing would pass unnoticed.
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
    // A default-made object refers to nothing, and calling it must raise the bridge's exception.
    JavaObject none;
    EXPECT_THROW(none.Call("anything"), JavaException);

    // Reset brings back the platform's own classes only.
    JavaRuntime::RemoveClass(PlayerClassName);
    EXPECT_THROW(JavaClass{PlayerClassName}, JavaException);
    JavaRuntime::Reset();
    EXPECT_NO_THROW(JavaClass{PlayerClassName});
    // The one release is the temporary made in the line above: kept and later are still alive, and
    // constructions that threw record none.
    EXPECT_EQ(JavaRuntime::releaseCount(), 1u);
}

}  // namespace

namespace {

// The file provider answers only for the application's own authority and for files in
// the persistent data folder; the activity starts nothing but a package install, which
// the host records.
TEST_F(JavaBridgeTest, TheFileProviderAndTheInstallerAcceptOnlyWhatTheApplicationDeclares) {
    // Requests are static state, so older ones are dropped before the count at the end of the
    // test.
    PackageInstaller::Forget();
    JavaClass provider(FileProviderClassName);
    auto context = JavaClass(PlayerClassName).GetStatic<JavaObject>("currentActivity").Call<JavaObject>("getApplicationContext");
    const std::string inside = (profile.persistentDataPath / "apks" / "game.apk").string();
    struct Case {
        const char* name;
        std::string authority;
        std::string file;
        const char* error;  // none: a content address
    };
    // The path of the outside file starts with the data folder and leaves it through "..", so a
    // plain comparison of prefixes would wrongly accept it.
    const Case cases[] = {
        {"own authority, file inside", "com.example.app.fileprovider", inside, nullptr},
        {"another authority", "com.other.fileprovider", inside, "Couldn't find meta-data for provider"},
        {"a file outside", "com.example.app.fileprovider", (profile.persistentDataPath / ".." / "x.apk").string(),
         "Failed to find configured root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JavaObject file(FileClassName, {c.file});
        if (!c.error) {
            auto uri = provider.CallStatic<JavaObject>("getUriForFile", context, c.authority, file);
            // The address is the authority, then the word persistent in place of the data folder,
            // then the path below that folder, here apks/game.apk.
            EXPECT_EQ(uri.Call<std::string>("toString"), "content://com.example.app.fileprovider/persistent/apks/game.apk");
            continue;
        }
        try {
            (void)provider.CallStatic<JavaObject>("getUriForFile", context, c.authority, file);
            ADD_FAILURE() << "no exception";
        } catch (const JavaException& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }

    auto activity = JavaClass(PlayerClassName).GetStatic<JavaObject>("currentActivity");
    JavaObject view(IntentClassName, {std::string("android.intent.action.VIEW")});
    EXPECT_THROW(activity.Call("startActivity", view), JavaException);  // no data, no type
    JavaObject file(FileClassName, {inside});
    auto uri = provider.CallStatic<JavaObject>("getUriForFile", context, std::string("com.example.app.fileprovider"), file);
    view.Call("setDataAndType", uri, std::string(PackageArchiveType));
    view.Call("addFlags", FlagActivityNewTask);
    activity.Call("startActivity", view);
    // A count of one also shows that the refused start above recorded nothing, and the assertion
    // guards the index used below.
    ASSERT_EQ(PackageInstaller::requests().size(), 1u);
    EXPECT_EQ(PackageInstaller::requests()[0].packageFile, inside);
    EXPECT_EQ(PackageInstaller::requests()[0].flags, FlagActivityNewTask);
    EXPECT_TRUE(std::filesystem::exists(PackageInstaller::RequestFile()));
}

}  // namespace
