// The key usage extension of a certificate, decoded from its DER.
#pragma once

#include "attestationparsers/x509/Extension.h"

#include <cstdint>
#include <optional>
#include <span>

namespace movra::zuv::tolm::parser::x509 {

// KeyUsage ::= BIT STRING { digitalSignature (0), nonRepudiation (1), keyEncipherment (2),
//     dataEncipherment (3), keyAgreement (4), keyCertSign (5), cRLSign (6), encipherOnly (7),
//     decipherOnly (8) }
// As a mask, bit n of the named list is the mask bit 1 << n.
namespace key_usage {
inline constexpr uint16_t DIGITAL_SIGNATURE = 1u << 0;
inline constexpr uint16_t KEY_CERT_SIGN = 1u << 5;
inline constexpr uint16_t CRL_SIGN = 1u << 6;
} // namespace key_usage

// The mask when the input is exactly one DER BIT STRING of at most 16 bits: unused-bit count 0 to
// 7 (0 for an empty string), the unused bits zero and the last bit of the string set (DER drops
// trailing zero bits of a named bit list), nothing after it. Absent for anything else.
std::optional<uint16_t> decodeKeyUsage(std::span<const uint8_t> der);

// The decoded mask of the one key usage extension of the list; absent when the list has none,
// more than one, or one whose encoded value does not decode.
std::optional<uint16_t> findKeyUsage(std::span<const Extension> extensions);

} // namespace movra::zuv::tolm::parser::x509
