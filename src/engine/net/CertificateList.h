#pragma once
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <vector>

#include "engine/net/HttpSettings.h"

namespace engine {

// Parsed certificates that a TLS context trusts beside the system's own.
struct HttpSettings::CertificateList {
    CertificateList() = default;
    CertificateList(const CertificateList&) = delete;
    CertificateList& operator=(const CertificateList&) = delete;
    ~CertificateList() {
        for (X509* certificate : certificates) X509_free(certificate);
    }

    void Add(X509* certificate) { certificates.push_back(certificate); }
    bool empty() const { return certificates.empty(); }

    // Adds every certificate to the context's trust store. A certificate that is there
    // already is not an error.
    void AddTo(SSL_CTX* context) const {
        X509_STORE* store = SSL_CTX_get_cert_store(context);
        for (X509* certificate : certificates) X509_STORE_add_cert(store, certificate);
    }

    std::vector<X509*> certificates;
};

}  // namespace engine
