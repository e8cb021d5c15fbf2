/*
 * Asks the system for the device's name and for the addresses of a host. GetHostAddresses walks
 * the resolver's linked list, keeps the IPv4 and IPv6 entries and has TextOf turn each into text.
 */
#include "engine/net/Dns.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace engine {
namespace {

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Any family but AF_INET is read as IPv6, so the caller must filter out others first.
std::string TextOf(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        return text;
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    std::string result = text;
    // A link-local address is ambiguous without its interface, so a nonzero scope is appended as a
    // number, not as an interface name.
    if (v6->sin6_scope_id != 0) {
        result.push_back('%');
        result += std::to_string(v6->sin6_scope_id);
    }
    return result;
}

}  // namespace

std::string Dns::GetHostName() {
    char name[HOST_NAME_MAX + 1] = "";
    if (gethostname(name, sizeof name) != 0) throw std::runtime_error(std::string("gethostname failed: ") + std::strerror(errno));
    // A name that was cut to fit may come back without a terminator.
    name[HOST_NAME_MAX] = '\0';
    return name;
}

std::vector<IPAddress> Dns::GetHostAddresses(const std::string& hostName) {
    addrinfo hints{};
    // Asks for IPv4 and IPv6 alike.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(hostName.c_str(), nullptr, &hints, &found); error != 0) {
        throw std::runtime_error("cannot resolve host name \"" + hostName + "\": " + gai_strerror(error));
    }
    // Owns the resolver's list from here on, so it is freed even when building the vector throws.
    std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    std::vector<IPAddress> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        addresses.push_back({entry->ai_family == AF_INET ? AddressFamily::InterNetwork : AddressFamily::InterNetworkV6,
                             TextOf(entry->ai_addr)});
    }
    return addresses;
}

}  // namespace engine
