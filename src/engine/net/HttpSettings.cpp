/*
 * Keeps the HTTP client's process-wide limits and extra certificates in one struct, built on first
 * use and guarded by a single mutex. Getters return copies taken under the lock. Setters check or
 * parse their input first and lock only to store it, so bad input throws with the former setting
 * still in place.
 */
#include "engine/net/HttpSettings.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "engine/net/CertificateList.h"

#include "engine/core/FileIo.h"
#include "engine/core/ProcessState.h"

namespace engine {
namespace {

struct Settings {
    std::mutex mutex;
    double stallTimeout = 30;
    HttpSettings::LowSpeedLimit lowSpeed{512, 60};
    std::uint64_t maxInMemoryResponse = std::uint64_t(64) << 20;
    std::shared_ptr<const HttpSettings::CertificateList> extraCertificates;
};

Settings& settings() {
    static Settings instance;
    static const bool registered = (RegisterProcessReset([] {
                                        std::lock_guard lock(instance.mutex);
                                        // The default is read from a fresh Settings, so the 30
                                        // seconds are written in one place only.
                                        instance.stallTimeout = Settings().stallTimeout;
                                        instance.extraCertificates = nullptr;
                                    }),
                                    true);
    (void)registered;
    return instance;
}

std::shared_ptr<const HttpSettings::CertificateList> ReadCertificates(const std::filesystem::path& file) {
    const auto pem = TryReadFileText(file);
    if (!pem) throw std::runtime_error("cannot open CA file " + file.string() + ": " + std::strerror(errno));
    auto list = std::make_shared<HttpSettings::CertificateList>();
    // BIO_new_mem_buf reads the text in place without copying it, so pem must outlive the reader;
    // declared first, it is destroyed last.
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem->data(), int(pem->size())), &BIO_free);
    if (!in) throw std::runtime_error("cannot read CA file " + file.string() + ": out of memory");
    while (X509* certificate = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) list->Add(certificate);
    if (list->empty()) throw std::runtime_error("CA file " + file.string() + " holds no PEM certificate");
    return list;
}

}  // namespace

double HttpSettings::StallTimeoutSeconds() {
    std::lock_guard lock(settings().mutex);
    return settings().stallTimeout;
}

void HttpSettings::SetStallTimeoutSeconds(double seconds) {
    // The negated test also refuses NaN, for which `seconds <= 0` would be false and let it
    // through.
    if (!(seconds > 0)) throw std::invalid_argument("stall time-out must be positive");
    std::lock_guard lock(settings().mutex);
    settings().stallTimeout = seconds;
}

HttpSettings::LowSpeedLimit HttpSettings::LowSpeed() {
    std::lock_guard lock(settings().mutex);
    return settings().lowSpeed;
}

void HttpSettings::SetLowSpeedLimit(double bytesPerSecond, double seconds) {
    if (!(bytesPerSecond >= 0) || !(seconds > 0)) {
        throw std::invalid_argument("low-speed limit needs a floor of at least 0 and a positive span");
    }
    std::lock_guard lock(settings().mutex);
    settings().lowSpeed = {bytesPerSecond, seconds};
}

std::uint64_t HttpSettings::MaxInMemoryResponseBytes() {
    std::lock_guard lock(settings().mutex);
    return settings().maxInMemoryResponse;
}

void HttpSettings::SetMaxInMemoryResponseBytes(std::uint64_t bytes) {
    if (bytes == 0) throw std::invalid_argument("the in-memory response limit must be positive");
    std::lock_guard lock(settings().mutex);
    settings().maxInMemoryResponse = bytes;
}

void HttpSettings::SetExtraCaFile(const std::optional<std::filesystem::path>& file) {
    // Reading and parsing happen before the lock, so file access does not hold up the network
    // thread and a throw leaves the old list in use. No file means a null list, which clears the
    // setting.
    auto certificates = file ? ReadCertificates(*file) : nullptr;
    std::lock_guard lock(settings().mutex);
    settings().extraCertificates = std::move(certificates);
}

std::shared_ptr<const HttpSettings::CertificateList> HttpSettings::ExtraCertificates() {
    std::lock_guard lock(settings().mutex);
    // The caller shares ownership, so a list it is still using survives a later SetExtraCaFile.
    return settings().extraCertificates;
}

}  // namespace engine
