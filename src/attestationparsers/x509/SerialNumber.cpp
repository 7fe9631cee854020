/*
 * Brings an integer from DER content octets, from a sign with a magnitude, or from an OpenSSL
 * ASN1_INTEGER into one canonical sign and magnitude. The three factories all end in the private
 * constructor, which strips leading zeros and settles the sign of 0, so the defaulted equality can
 * compare the members directly. Only the DER route can refuse its input.
 */
#include "attestationparsers/x509/SerialNumber.h"

#include <algorithm>

namespace movra::zuv::tolm::parser::x509 {

namespace {

constexpr uint8_t SIGN_BIT = 0x80;

} // namespace

SerialNumber::SerialNumber(bool negative, std::span<const uint8_t> magnitude)
{
    const auto first = std::ranges::find_if(magnitude, [](uint8_t octet) { return octet != 0; });
    magnitude_.assign(first, magnitude.end());
    // Zero keeps no octets, so a negative sign on it is dropped; otherwise -0 and 0 would compare
    // unequal.
    negative_ = negative && !magnitude_.empty();
}

// INTEGER content ::= two's complement, big-endian; the first nine bits are never all equal.
std::optional<SerialNumber> SerialNumber::fromDerContent(std::span<const uint8_t> content)
{
    if (content.empty()) {
        return std::nullopt;
    }
    const bool negative = (content[0] & SIGN_BIT) != 0;
    // A leading octet is needless when it only repeats the sign bit of the next: 00 7F and FF 80
    // are refused, 00 80 (128) and FF 7F (-129) are kept.
    if (content.size() > 1 && content[0] == (negative ? 0xFF : 0x00) && ((content[1] & SIGN_BIT) != 0) == negative) {
        return std::nullopt;
    }
    if (!negative) {
        return SerialNumber(false, content);
    }
    // The magnitude of a negative value: its two's complement (invert, then add one).
    std::vector<uint8_t> magnitude(content.begin(), content.end());
    bool carry = true;
    for (auto octet = magnitude.rbegin(); octet != magnitude.rend(); ++octet) {
        *octet = static_cast<uint8_t>(~*octet + (carry ? 1 : 0));
        // The added one moves on only past octets that became 00: FF 00 (-256) ends as 01 00.
        carry = carry && *octet == 0;
    }
    return SerialNumber(true, magnitude);
}

SerialNumber SerialNumber::fromMagnitude(bool negative, std::span<const uint8_t> magnitude)
{
    return SerialNumber(negative, magnitude);
}

SerialNumber SerialNumber::fromAsn1Integer(const ASN1_INTEGER& integer)
{
    const unsigned char* data = ASN1_STRING_get0_data(&integer);
    const int length = ASN1_STRING_length(&integer);
    const std::span<const uint8_t> magnitude = data != nullptr && length > 0
                                                   ? std::span<const uint8_t>(data, static_cast<size_t>(length))
                                                   : std::span<const uint8_t>();
    return SerialNumber(ASN1_STRING_type(&integer) == V_ASN1_NEG_INTEGER, magnitude);
}

} // namespace movra::zuv::tolm::parser::x509
