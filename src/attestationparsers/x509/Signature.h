#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <vector>

namespace movra::zuv::tolm::parser::x509 {

// A certificate's ECDSA signature: the DER ECDSA-Sig-Value as stored in the certificate, and its
// two numbers as unsigned big-endian bytes in shortest form (no fixed width: r or s below 2^248
// has 31 bytes or fewer).
class Signature {
public:
    // Three empty vectors.
    Signature() = default;
    // From the certificate's signature bit string. Throws FormatException
    // "Invalid certificate signature value: NULL" when the content is not a DER ECDSA signature.
    explicit Signature(const ASN1_BIT_STRING& signature);
    Signature(std::vector<uint8_t> rawDer, std::vector<uint8_t> r, std::vector<uint8_t> s);

    Signature(const Signature&) = default;
    Signature(Signature&&) = default;
    Signature& operator=(const Signature&) = default;
    Signature& operator=(Signature&&) = default;
    virtual ~Signature() = default;

    // All three vectors equal.
    virtual bool operator==(const Signature& other) const;
    // The DER ECDSA-Sig-Value (the content of the signature bit string).
    virtual const std::vector<uint8_t>& getRawDer() const;
    // r, big-endian, shortest form.
    virtual const std::vector<uint8_t>& getR() const;
    // s, big-endian, shortest form.
    virtual const std::vector<uint8_t>& getS() const;

private:
    std::vector<uint8_t> rawDer_;
    std::vector<uint8_t> r_;
    std::vector<uint8_t> s_;
};

} // namespace movra::zuv::tolm::parser::x509
