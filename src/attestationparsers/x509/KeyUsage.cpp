#include "attestationparsers/x509/KeyUsage.h"

#include "attestationparsers/x509/RequiredExtensions.h"
#include "der/DerReader.h"

#include <openssl/obj_mac.h>

namespace movra::zuv::tolm::parser::x509 {

namespace {

constexpr size_t MAX_KEY_USAGE_OCTETS = 2;
constexpr uint8_t MAX_UNUSED_BITS = 7;

} // namespace

// BIT STRING content ::= unused-bit count, then the bits, the first bit the top bit of the first octet
std::optional<uint16_t> decodeKeyUsage(std::span<const uint8_t> der)
{
    std::span<const uint8_t> input = der;
    const std::optional<DerElement> bitString = takeDerElement(input, der_tag::BIT_STRING);
    if (!bitString || !input.empty() || bitString->content.empty()) {
        return std::nullopt;
    }
    const uint8_t unusedBits = bitString->content[0];
    const std::span<const uint8_t> bits = bitString->content.subspan(1);
    if (bits.empty()) {
        return unusedBits == 0 ? std::optional<uint16_t>(0) : std::nullopt;
    }
    if (unusedBits > MAX_UNUSED_BITS || bits.size() > MAX_KEY_USAGE_OCTETS) {
        return std::nullopt;
    }
    // The lowest used bit of the last octet must be set and every unused bit below it clear.
    const auto lastBit = static_cast<uint8_t>(1u << unusedBits);
    if ((bits.back() & lastBit) == 0 || (bits.back() & (lastBit - 1)) != 0) {
        return std::nullopt;
    }
    uint16_t mask = 0;
    for (size_t bit = 0; bit < bits.size() * 8; ++bit) {
        if ((bits[bit / 8] & (0x80u >> (bit % 8))) != 0) {
            mask = static_cast<uint16_t>(mask | (1u << bit));
        }
    }
    return mask;
}

std::optional<uint16_t> findKeyUsage(std::span<const Extension> extensions)
{
    const Extension* extension = findOnlyExtension(extensions, NID_key_usage);
    if (extension == nullptr) {
        return std::nullopt;
    }
    return decodeKeyUsage(extension->getEncodedValue());
}

} // namespace movra::zuv::tolm::parser::x509
