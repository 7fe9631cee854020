// The dotted decimal text of an OBJECT IDENTIFIER, made from its content bytes without OpenSSL's
// converter (OBJ_obj2txt with no_name = 1 writes the same text):
//
//   content ::= arc+                 -- each arc in base 128, most significant group first;
//                                    -- bit 8 is set on every byte of an arc but its last
//   the first arc holds two:  0.Y and 1.Y as 40 * X + Y (Y < 40), 2.Y as 80 + Y (any Y)
//
// Only content that OpenSSL converts exactly so is taken; the rest is left to OBJ_obj2txt, whose
// text or failure is then what counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace movra::zuv::tolm::parser::x509 {

// Content longer than this is refused by OBJ_obj2txt (586 bytes hold 128 arcs of 32 bits).
inline constexpr size_t MAX_OBJECT_IDENTIFIER_CONTENT = 586;

// The dotted text of the content ("1.2.840.113549"). Absent when the content is empty or longer than
// MAX_OBJECT_IDENTIFIER_CONTENT, when its last byte has bit 8 set (an unfinished arc), when an arc
// starts with the padding byte 0x80, or when an arc does not fit 64 bits.
std::optional<std::string> objectIdentifierText(std::span<const uint8_t> content);

} // namespace movra::zuv::tolm::parser::x509
