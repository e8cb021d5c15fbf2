/*
 * Turns one or two host roots into the list of addresses for a package file, main host first.
 */
#include "Boot/RemoteServices.h"

namespace Ostrin::RunTime::Boot {

// The first member copies and only the second moves: members initialise in declaration order, so
// the text must still be whole for the second.
RemoteServices::RemoteServices(std::string defaultHostServer)
    : _defaultHostServer(defaultHostServer), _fallbackHostServer(std::move(defaultHostServer)) {}

RemoteServices::RemoteServices(std::string defaultHostServer, std::string fallbackHostServer)
    : _defaultHostServer(std::move(defaultHostServer)), _fallbackHostServer(std::move(fallbackHostServer)) {}

std::vector<std::string> RemoteServices::GetRemoteUrls(const std::string& fileName) {
    std::vector<std::string> urls;
    urls.reserve(2);
    urls.push_back(_defaultHostServer + "/" + fileName);
    if (_fallbackHostServer != _defaultHostServer) urls.push_back(_fallbackHostServer + "/" + fileName);
    return urls;
}

}  // namespace Ostrin::RunTime::Boot
