// A strict reader of one DER element, for the certificate decoder's fast path: it accepts only the
// encodings that DER allows for the elements a certificate of this system holds, and refuses
// everything else, so that a caller can fall back to a general decoder.
#pragma once

#include <array>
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

// The universal tags the fast decoders read.
namespace der_tag {
inline constexpr uint8_t BOOLEAN = 0x01;
inline constexpr uint8_t INTEGER = 0x02;
inline constexpr uint8_t BIT_STRING = 0x03;
inline constexpr uint8_t OCTET_STRING = 0x04;
inline constexpr uint8_t OBJECT_IDENTIFIER = 0x06;
inline constexpr uint8_t UTC_TIME = 0x17;
inline constexpr uint8_t GENERALIZED_TIME = 0x18;
inline constexpr uint8_t SEQUENCE = 0x30;
} // namespace der_tag

// The only content of a DER BOOLEAN TRUE (FALSE, the default, is left out).
inline constexpr uint8_t DER_TRUE = 0xFF;

// AlgorithmIdentifier { ecdsa-with-SHA256 (1.2.840.10045.4.3.2) }, without parameters: the one
// signature algorithm of this system's certificates and CRLs.
inline constexpr std::array<uint8_t, 12> ECDSA_WITH_SHA256_ALGORITHM = {0x30, 0x0A, 0x06, 0x08, 0x2A, 0x86,
                                                                        0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};

// The next element of the list when it has the tag; the list then starts after it.
std::optional<DerElement> takeDerElement(std::span<const uint8_t>& list, uint8_t tag);

// The next element of the list when it is a primitive UTCTime or GeneralizedTime; the list then
// starts after it.
std::optional<DerElement> takeDerTime(std::span<const uint8_t>& list);

// The two parts of a signed structure, as certificates and CRLs are:
// SEQUENCE { toBeSigned SEQUENCE, signatureAlgorithm AlgorithmIdentifier, signatureValue BIT STRING }
struct SignedDerElements {
    DerElement toBeSigned;
    DerElement signatureValue;
};

// The parts of the signed structure that is the whole input, when its algorithm is exactly
// ECDSA_WITH_SHA256_ALGORITHM; absent for anything else (bytes after it included).
std::optional<SignedDerElements> splitEcdsaSha256Signed(std::span<const uint8_t> der);

// Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE,
//                          extnValue OCTET STRING }
// The extnID element of an extension (the SEQUENCE element given) in DER: the flag left out when
// FALSE and the octet FF when TRUE, so that OpenSSL writes the extension back exactly as it reads
// it; absent for anything else.
std::optional<DerElement> strictExtensionIdentifier(const DerElement& extension);

// An OpenSSL d2i decoder applied to exactly one element: its result in the owner type, or an empty
// owner unless it decoded and read the element to its end.
template <typename Owner, typename Decoder>
Owner decodeWholeElement(std::span<const uint8_t> element, Decoder decoder)
{
    const unsigned char* cursor = element.data();
    Owner decoded(decoder(nullptr, &cursor, static_cast<long>(element.size())));
    if (decoded && cursor != element.data() + element.size()) {
        decoded.reset();
    }
    return decoded;
}

} // namespace movra::zuv::tolm::parser::x509
