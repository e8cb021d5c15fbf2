#pragma once
#include <cstdint>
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

    // Low-speed guard: a transfer that receives fewer than bytesPerSecond on average over
    // a span of `seconds` ends as a connection error whose text says it timed out (512
    // bytes a second over 60 s unless set; a floor of 0 turns the guard off). Counted on
    // the frame loop's clock like the stall guard, from the start of the transfer.
    struct LowSpeedLimit {
        double bytesPerSecond;
        double seconds;
    };
    static LowSpeedLimit LowSpeed();
    static void SetLowSpeedLimit(double bytesPerSecond, double seconds);

    // The largest body a request keeps in memory (64 MiB unless set); a request may set
    // its own limit. A longer answer ends as an error that says so.
    static std::uint64_t MaxInMemoryResponseBytes();
    static void SetMaxInMemoryResponseBytes(std::uint64_t bytes);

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
