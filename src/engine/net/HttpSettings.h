#pragma once
#include <filesystem>
#include <memory>
#include <optional>

namespace engine {

// Host settings of the HTTP client. Read by the network thread, so every access is
// locked; change them between requests, not while one is being set up.
class HttpSettings {
public:
    // A transfer that receives no byte for this long ends as a connection error whose
    // text says it timed out (30 s unless set). It guards requests that set no time-out.
    static double StallTimeoutSeconds();
    static void SetStallTimeoutSeconds(double seconds);

    // A PEM file of certificates trusted beside the system's own (loopback servers
    // with their own certificate). Peer verification itself is always on. Throws
    // std::runtime_error, naming the file, when it holds no readable certificate.
    static void SetExtraCaFile(const std::optional<std::filesystem::path>& file);

    // The extra certificates, parsed once; null when none are set. The network code
    // adds them to each TLS context it makes.
    struct CertificateList;
    static std::shared_ptr<const CertificateList> ExtraCertificates();
};

}  // namespace engine
