#pragma once
#include <string>
#include <vector>

namespace engine {

enum class AddressFamily { InterNetwork, InterNetworkV6 };

struct IPAddress {
    AddressFamily family;
    std::string text;  // "192.168.1.20", "fe80::1%2"
};

// Host-name resolution through the system resolver. Blocks the calling thread.
class Dns {
public:
    // The device's own host name.
    static std::string GetHostName();
    // The addresses of a host name (or of an address text) in the order the resolver
    // gives them. Throws std::runtime_error naming the host when it does not resolve.
    static std::vector<IPAddress> GetHostAddresses(const std::string& hostName);
};

}  // namespace engine
