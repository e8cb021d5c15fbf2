/*
 * Registers the emulated context, activity and player classes, then the content classes. A caller
 * starts at the player's static currentActivity, whose activity gives the package name and the
 * application context and passes intents on to StartActivity.
 */
#include "engine/android/PlatformClasses.h"

#include "engine/android/JavaBridge.h"
#include "engine/android/PackageInstaller.h"
#include "engine/app/Application.h"

namespace engine::android {

// Must be called without the runtime's mutex held, as each DefineClass locks it. Running it again
// replaces the definitions of the same names.
void InstallPlatformClasses() {
    JavaClassDefinition context{.name = std::string(ContextClassName)};
    context.methods["getPackageName"] = [](JavaInstance&, const JavaArgs& args) -> JavaValue {
        ExpectArgs(ContextClassName, "getPackageName", args, {});
        return Application::identifier();
    };
    JavaRuntime::DefineClass(std::move(context));

    JavaClassDefinition activity{.name = std::string(ActivityClassName)};
    activity.methods["getApplicationContext"] = [](JavaInstance&, const JavaArgs& args) -> JavaValue {
        ExpectArgs(ActivityClassName, "getApplicationContext", args, {});
        // One shared instance serves all calls, so repeated calls give the same Java object, also
        // after a reset. Its state is empty, which works because the context's method ignores its
        // instance.
        static const auto application = std::make_shared<JavaInstance>(JavaInstance{std::string(ContextClassName), {}});
        return application;
    };
    activity.methods["getPackageName"] = [](JavaInstance&, const JavaArgs& args) -> JavaValue {
        ExpectArgs(ActivityClassName, "getPackageName", args, {});
        return Application::identifier();
    };
    // The arguments are not checked here because StartActivity does that itself.
    activity.methods["startActivity"] = [](JavaInstance&, const JavaArgs& args) { return StartActivity(args); };
    JavaRuntime::DefineClass(std::move(activity));

    JavaClassDefinition player{.name = std::string(PlayerClassName)};
    player.staticFields["currentActivity"] = []() -> JavaValue {
        static const auto current = std::make_shared<JavaInstance>(JavaInstance{std::string(ActivityClassName), {}});
        return current;
    };
    JavaRuntime::DefineClass(std::move(player));

    InstallContentClasses();
}

}  // namespace engine::android
