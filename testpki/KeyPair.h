#pragma once

#include "opensslhelpers/OpensslTypes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::testpki {

using Bytes = std::vector<uint8_t>;

// An ECDSA key pair on P-256, made fresh for each test run; nothing of it is ever stored.
class KeyPair {
public:
    // A new random key pair.
    static KeyPair generate();
    // A P-256 key pair from its private key in PEM (as privateKeyPem writes it).
    static KeyPair fromPrivateKeyPem(const std::string& pem);

    // The public key as X||Y, 32 bytes each, big-endian (quotes and JSON documents).
    Bytes publicKeyRaw() const;
    // The public key as 0x04||X||Y (certificates).
    Bytes publicKeyUncompressed() const;
    // ECDSA with SHA-256 over data, DER-encoded ECDSA-Sig-Value.
    Bytes signDer(std::span<const uint8_t> data) const;
    // ECDSA with SHA-256 over data, as r||s (32 bytes each, big-endian).
    Bytes signRaw(std::span<const uint8_t> data) const;
    // The private key as PKCS#8 PEM (for tools that write a sample PKI to disk).
    std::string privateKeyPem() const;

    // The OpenSSL key, for signing certificates and CRLs.
    EVP_PKEY* get() const { return key_.get(); }

private:
    explicit KeyPair(EVP_PKEY* key);
    std::shared_ptr<EVP_PKEY> key_;
};

// Converts a DER ECDSA-Sig-Value into r||s with 32 bytes each.
Bytes derSignatureToRaw(std::span<const uint8_t> der);

} // namespace movra::zuv::testpki
