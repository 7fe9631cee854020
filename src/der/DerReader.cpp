/*
 * Parses DER by cutting views out of the caller's bytes; nothing is copied, so an element is valid
 * only while those bytes live. readDerElement checks lengths and bounds, the take functions add a
 * tag check and move the caller's list past the element, and the two structure readers chain those
 * takes and require that nothing is left. A take that fails leaves the list where it was, which
 * lets an optional field be tried.
 */
#include "der/DerReader.h"

#include <algorithm>
#include <cstddef>

namespace movra::zuv::tolm::parser::x509 {

namespace {

constexpr uint8_t HIGH_TAG_NUMBER = 0x1F;
constexpr uint8_t LONG_FORM = 0x80;
// Four octets fit even a 32-bit size_t, so shifting them into the length loses no bits.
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
        // The order matters: input[2] is read only once the length octets are known to be there.
        if (octets == 0 || octets > MAX_LENGTH_OCTETS || input.size() - 2 < octets || input[2] == 0) {
            return std::nullopt;
        }
        length = 0;
        for (size_t index = 0; index < octets; ++index) {
            length = (length << 8) | input[2 + index];
        }
        // Lengths below 128 must use the short form: 81 7F is refused, 81 80 gives 128.
        if (length < LONG_FORM) {
            return std::nullopt;
        }
        headerSize += octets;
    }
    // headerSize is at most input.size() here, so the subtraction cannot wrap, while headerSize +
    // length could overflow where size_t has 32 bits.
    if (input.size() - headerSize < length) {
        return std::nullopt;
    }
    return DerElement{input[0], input.subspan(headerSize, length), input.first(headerSize + length)};
}

std::optional<DerElement> takeDerElement(std::span<const uint8_t>& list, uint8_t tag)
{
    std::optional<DerElement> element = readDerElement(list);
    if (!element || element->tag != tag) {
        return std::nullopt;
    }
    list = list.subspan(element->whole.size());
    return element;
}

std::optional<SignedDerElements> splitEcdsaSha256Signed(std::span<const uint8_t> der)
{
    const std::optional<DerElement> outer = readDerElement(der);
    if (!outer || outer->tag != der_tag::SEQUENCE || outer->whole.size() != der.size()) {
        return std::nullopt;
    }
    std::span<const uint8_t> parts = outer->content;
    const std::optional<DerElement> toBeSigned = takeDerElement(parts, der_tag::SEQUENCE);
    const std::optional<DerElement> algorithm = toBeSigned ? takeDerElement(parts, der_tag::SEQUENCE) : std::nullopt;
    const std::optional<DerElement> signatureValue =
        algorithm ? takeDerElement(parts, der_tag::BIT_STRING) : std::nullopt;
    // A present signatureValue implies both parts before it, so algorithm and toBeSigned can be
    // dereferenced. Comparing the whole algorithm element also refuses added parameters, even
    // NULL.
    if (!signatureValue || !parts.empty() || !std::ranges::equal(algorithm->whole, ECDSA_WITH_SHA256_ALGORITHM)) {
        return std::nullopt;
    }
    return SignedDerElements{*toBeSigned, *signatureValue};
}

// The tag of the given element is not checked here; the caller must have established that it is a
// SEQUENCE.
std::optional<DerElement> strictExtensionIdentifier(const DerElement& extension)
{
    std::span<const uint8_t> fields = extension.content;
    std::optional<DerElement> identifier = takeDerElement(fields, der_tag::OBJECT_IDENTIFIER);
    if (!identifier) {
        return std::nullopt;
    }
    if (const std::optional<DerElement> critical = takeDerElement(fields, der_tag::BOOLEAN);
        critical && !std::ranges::equal(critical->content, std::array<uint8_t, 1>{DER_TRUE})) {
        return std::nullopt;
    }
    if (!takeDerElement(fields, der_tag::OCTET_STRING) || !fields.empty()) {
        return std::nullopt;
    }
    return identifier;
}

std::optional<DerElement> takeDerTime(std::span<const uint8_t>& list)
{
    std::optional<DerElement> element = readDerElement(list);
    if (!element || (element->tag != der_tag::UTC_TIME && element->tag != der_tag::GENERALIZED_TIME)) {
        return std::nullopt;
    }
    list = list.subspan(element->whole.size());
    return element;
}

} // namespace movra::zuv::tolm::parser::x509
