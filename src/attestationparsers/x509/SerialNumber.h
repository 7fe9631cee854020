// The serial number of a certificate or of a CRL entry in one canonical form, so that revocation
// compares the integers themselves: exactly equal serials match and no others, whatever the
// decoder that read them.
#pragma once

#include <openssl/asn1.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace movra::zuv::tolm::parser::x509 {

// CertificateSerialNumber ::= INTEGER, held as its sign and its magnitude (big-endian, without
// leading zero octets; no octets for 0, which is never negative). Equal exactly when the integers
// are equal.
class SerialNumber {
public:
    // The serial 0.
    SerialNumber() = default;

    // The integer of these DER content octets (two's complement, big-endian); absent when there
    // are none or they are not the shortest form that DER requires (a needless leading 00 or FF).
    static std::optional<SerialNumber> fromDerContent(std::span<const uint8_t> content);
    // The integer that OpenSSL holds: the sign from the type, the magnitude from the data.
    static SerialNumber fromAsn1Integer(const ASN1_INTEGER& integer);
    // The integer of this sign and big-endian magnitude (leading zero octets do not count).
    static SerialNumber fromMagnitude(bool negative, std::span<const uint8_t> magnitude);

    // True for an integer below 0.
    bool isNegative() const { return negative_; }
    // The magnitude, big-endian, shortest form (empty for 0).
    const std::vector<uint8_t>& getMagnitude() const { return magnitude_; }

    friend bool operator==(const SerialNumber&, const SerialNumber&) = default;

private:
    SerialNumber(bool negative, std::span<const uint8_t> magnitude);

    bool negative_ = false;
    std::vector<uint8_t> magnitude_;
};

} // namespace movra::zuv::tolm::parser::x509
