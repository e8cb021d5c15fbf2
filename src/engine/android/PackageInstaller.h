#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/android/JavaBridge.h"

namespace engine::android {

// The classes an install request is made of, as the host emulates them:
// - "android.content.Intent": the static texts "ACTION_VIEW" and the static ints
//   "FLAG_ACTIVITY_NEW_TASK" and "FLAG_GRANT_READ_URI_PERMISSION", a constructor from an
//   action, "setDataAndType" and "addFlags";
// - "java.io.File" on a path;
// - "androidx.core.content.FileProvider" with the static "getUriForFile": the one provider
//   the application declares has the authority <package name> + ".fileprovider" and covers
//   the persistent data folder; any other authority or a file outside that folder throws
//   java.lang.IllegalArgumentException, as the library does;
// - "android.net.Uri", the content address it answers ("toString").
// The activity's "startActivity" hands an intent for a package archive to the host's
// package installer, which records it (below); the host has no activity for any other
// intent (android.content.ActivityNotFoundException).
inline constexpr std::string_view IntentClassName = "android.content.Intent";
inline constexpr std::string_view FileClassName = "java.io.File";
inline constexpr std::string_view FileProviderClassName = "androidx.core.content.FileProvider";
inline constexpr std::string_view UriClassName = "android.net.Uri";
inline constexpr std::string_view PackageArchiveType = "application/vnd.android.package-archive";
inline constexpr std::int32_t FlagActivityNewTask = 0x10000000;
inline constexpr std::int32_t FlagGrantReadUriPermission = 0x00000001;

// One install request the activity was asked to start.
struct InstallRequest {
    std::string packageFile;  // the file the content address names
    std::string authority;    // of the file provider that gave the content address
    std::string contentUri;
    std::string action;
    std::string type;
    std::int32_t flags = 0;
};

// The host's package installer: it installs nothing, it records each request in memory
// and as one JSON line in "install-requests.jsonl" in the persistent data folder, where a
// test or the player's user can see it. Usable on any thread.
class PackageInstaller {
public:
    static constexpr std::string_view RequestFileName = "install-requests.jsonl";

    static std::vector<InstallRequest> requests();
    static std::filesystem::path RequestFile();
    // Forgets the requests in memory (the file stays).
    static void Forget();
};

// Defines the classes above (the runtime does this with the platform's own classes).
void InstallContentClasses();
// The activity's "startActivity" with its arguments (one intent).
JavaValue StartActivity(const JavaArgs& args);

}  // namespace engine::android
