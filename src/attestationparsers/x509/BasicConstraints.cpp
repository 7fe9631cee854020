/*
 * Decodes the basic constraints extension strictly, answering with an absent result instead of an
 * exception when the bytes do not fit. Elements are taken one by one from the front of a span that
 * shrinks each time, so an empty span afterwards proves that nothing was left over.
 */
#include "attestationparsers/x509/BasicConstraints.h"

#include "attestationparsers/x509/RequiredExtensions.h"
#include "der/DerReader.h"

#include <openssl/obj_mac.h>

namespace movra::zuv::tolm::parser::x509 {

namespace {

// The value of a DER INTEGER (0..MAX): no leading zero octet unless the next octet has its top bit
// set, not negative, at most 64 bits.
std::optional<uint64_t> nonNegativeInteger(std::span<const uint8_t> content)
{
    // The top bit of the first octet is the sign of a DER INTEGER.
    if (content.empty() || (content[0] & 0x80) != 0) {
        return std::nullopt;
    }
    // 00 80 is 128 and needs its zero octet, while 00 7F is refused because 7F alone says the
    // same. A single 00 passes as zero.
    if (content.size() > 1 && content[0] == 0) {
        if ((content[1] & 0x80) == 0) {
            return std::nullopt;
        }
        content = content.subspan(1);
    }
    // Measured after the sign octet is gone, so 00 followed by eight octets still fits.
    if (content.size() > sizeof(uint64_t)) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const uint8_t octet : content) {
        value = (value << 8) | octet;
    }
    return value;
}

} // namespace

std::optional<BasicConstraints> decodeBasicConstraints(std::span<const uint8_t> der)
{
    std::span<const uint8_t> input = der;
    const std::optional<DerElement> sequence = takeDerElement(input, der_tag::SEQUENCE);
    if (!sequence || !input.empty()) {
        return std::nullopt;
    }
    BasicConstraints constraints;
    std::span<const uint8_t> fields = sequence->content;
    // Both fields are optional, so the tag is looked at before anything is taken. An empty
    // SEQUENCE gives the defaults: not a CA, no path length.
    if (!fields.empty() && fields[0] == der_tag::BOOLEAN) {
        const std::optional<DerElement> ca = takeDerElement(fields, der_tag::BOOLEAN);
        // FALSE is the default and so is never written in DER.
        if (!ca || ca->content.size() != 1 || ca->content[0] != DER_TRUE) {
            return std::nullopt;
        }
        constraints.isCa = true;
    }
    if (!fields.empty()) {
        const std::optional<DerElement> pathLength = takeDerElement(fields, der_tag::INTEGER);
        if (!pathLength || !fields.empty()) {
            return std::nullopt;
        }
        constraints.pathLength = nonNegativeInteger(pathLength->content);
        // A malformed number fails the whole decoding; otherwise it would look like a constraint
        // that was not given.
        if (!constraints.pathLength) {
            return std::nullopt;
        }
    }
    return constraints;
}

std::optional<BasicConstraints> findBasicConstraints(std::span<const Extension> extensions)
{
    const Extension* extension = findOnlyExtension(extensions, NID_basic_constraints);
    if (extension == nullptr) {
        return std::nullopt;
    }
    return decodeBasicConstraints(extension->getEncodedValue());
}

} // namespace movra::zuv::tolm::parser::x509
