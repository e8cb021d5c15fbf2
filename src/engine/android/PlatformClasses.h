#pragma once
#include <string_view>

namespace engine::android {

// The Android classes of the platform itself, as the host emulates them:
// - the engine player's class, whose static field "currentActivity" is the host activity;
// - the activity, whose "getApplicationContext" gives the application context;
// - the application context, whose "getPackageName" gives the device profile's
//   application identifier;
// and the classes of an install request, whose "startActivity" on the activity goes to
// the host's package installer (PackageInstaller.h).
inline constexpr std::string_view PlayerClassName = "com.ostrin.engine.player.OstrinPlayer";
inline constexpr std::string_view ActivityClassName = "com.ostrin.engine.player.OstrinPlayerActivity";
inline constexpr std::string_view ContextClassName = "android.app.Application";

// Defines the three classes (the runtime does this on its first use and on Reset).
void InstallPlatformClasses();

}  // namespace engine::android
