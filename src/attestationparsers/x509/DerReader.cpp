/*
 * Reads one DER element by checking the identifier, decoding the length and bounding the content;
 * the result holds views into the caller's bytes, which must outlive it.
 */
#include "attestationparsers/x509/DerReader.h"

#include <cstddef>

namespace movra::zuv::tolm::parser::x509 {

namespace {

constexpr uint8_t HIGH_TAG_NUMBER = 0x1F;
constexpr uint8_t LONG_FORM = 0x80;
constexpr size_t MAX_LENGTH_OCTETS = 4;

} // namespace

// Element ::= identifier octet, length (short form 0..127, or 0x81..0x84 and that many big-endian
// octets), content octets
std::optional<DerElement> readDerElement(std::span<const uint8_t> input)
{
    if (input.size() < 2 || (input[0] & HIGH_TAG_NUMBER) == HIGH_TAG_NUMBER) {
        return std::nullopt;
    }
    size_t headerSize = 2;
    size_t length = input[1];
    if ((input[1] & LONG_FORM) != 0) {
        const size_t octets = input[1] & static_cast<uint8_t>(~LONG_FORM);
        // The size test must precede the read of input[2], which exists only if a length octet
        // follows.
        if (octets == 0 || octets > MAX_LENGTH_OCTETS || input.size() - 2 < octets || input[2] == 0) {
            return std::nullopt;
        }
        length = 0;
        for (size_t index = 0; index < octets; ++index) {
            length = (length << 8) | input[2 + index];
        }
        // 81 7F gives 127, which fits the short form, so it is refused; 82 01 2C gives 300.
        if (length < LONG_FORM) {
            return std::nullopt;
        }
        headerSize += octets;
    }
    // The header is known to fit, so this subtraction cannot wrap, whereas adding a large length
    // could where size_t has 32 bits.
    if (input.size() - headerSize < length) {
        return std::nullopt;
    }
    return DerElement{input[0], input.subspan(headerSize, length), input.first(headerSize + length)};
}

} // namespace movra::zuv::tolm::parser::x509
