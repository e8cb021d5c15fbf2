#pragma once
#include <string>
#include <vector>

#include "engine/assets/PackageServices.h"

namespace Ostrin::RunTime::Boot {

// Download addresses of a package file: the main host's, then the fallback host's when
// it is another host.
class RemoteServices : public engine::assets::IRemoteServices {
public:
    explicit RemoteServices(std::string defaultHostServer);
    RemoteServices(std::string defaultHostServer, std::string fallbackHostServer);

    // host + "/" + fileName for each host, the file name appended unchanged.
    std::vector<std::string> GetRemoteUrls(const std::string& fileName) override;

private:
    std::string _defaultHostServer;
    std::string _fallbackHostServer;
};

}  // namespace Ostrin::RunTime::Boot
