#include "Boot/VersionMgr.h"

#include "Boot/BootUtil.h"
#include "engine/app/PlayerPrefs.h"

namespace Ostrin::RunTime::Boot {
namespace {
constexpr const char* kNoVersion = "1.0";
}

VersionMgr& VersionMgr::instance() {
    if (!_instance) _instance.reset(new VersionMgr());
    return *_instance;
}

std::string VersionMgr::GetVersionStr() const { return removeVersion ? removeVersion->resVersionStr1() : kNoVersion; }

std::string VersionMgr::GetCodeVersionStr() const {
    return removeVersion ? removeVersion->codeVersionStr1() : kNoVersion;
}

std::string VersionMgr::localVersion() const {
    return engine::PlayerPrefs::GetString(BootUtil::localVersionCache, kNoVersion);
}

}  // namespace Ostrin::RunTime::Boot
