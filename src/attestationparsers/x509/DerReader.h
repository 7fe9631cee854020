// A strict reader of one DER element, for the certificate decoder's fast path: it accepts only the
// encodings that DER allows for the elements a certificate of this system holds, and refuses
// everything else, so that a caller can fall back to a general decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace movra::zuv::tolm::parser::x509 {

// One element: identifier octet, length octets, content octets.
struct DerElement {
    // The identifier octet: class, constructed bit and a tag number below 31.
    uint8_t tag = 0;
    // The content octets.
    std::span<const uint8_t> content;
    // The whole element: identifier, length and content.
    std::span<const uint8_t> whole;
};

// Reads the element at the start of the input; what follows it is not looked at. Absent when the
// input is empty, the identifier uses the high tag number form (low five bits all set), the
// length is indefinite (0x80) or reserved (0xFF), a long-form length is not in its shortest form
// (below 128, or with a leading zero octet) or has more than four octets, or the content reaches
// past the end of the input.
std::optional<DerElement> readDerElement(std::span<const uint8_t> input);

} // namespace movra::zuv::tolm::parser::x509
