// A tiny DER writer for the test PKI builder. It writes exactly what it is told, so tests can make
// structures that a strict encoder would refuse (wrong types, lengths and element counts).
#pragma once

#include "testpki/KeyPair.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace movra::zuv::testpki::der {

// Universal tags (one byte, constructed bit included for SEQUENCE and SET).
inline constexpr uint8_t TAG_BOOLEAN = 0x01;
inline constexpr uint8_t TAG_INTEGER = 0x02;
inline constexpr uint8_t TAG_BIT_STRING = 0x03;
inline constexpr uint8_t TAG_OCTET_STRING = 0x04;
inline constexpr uint8_t TAG_NULL = 0x05;
inline constexpr uint8_t TAG_OBJECT_IDENTIFIER = 0x06;
inline constexpr uint8_t TAG_ENUMERATED = 0x0A;
inline constexpr uint8_t TAG_UTF8_STRING = 0x0C;
inline constexpr uint8_t TAG_PRINTABLE_STRING = 0x13;
inline constexpr uint8_t TAG_IA5_STRING = 0x16;
inline constexpr uint8_t TAG_SEQUENCE = 0x30;
inline constexpr uint8_t TAG_SET = 0x31;

// Tag, definite length (short or long form), content.
Bytes tlv(uint8_t tag, std::span<const uint8_t> content);
// The parts one after another.
Bytes concat(const std::vector<Bytes>& parts);
// SEQUENCE / SET of already encoded elements, in the given order.
Bytes sequence(const std::vector<Bytes>& elements);
Bytes set(const std::vector<Bytes>& elements);
// INTEGER in shortest two's complement form.
Bytes integer(int64_t value);
// A non-negative INTEGER from big-endian magnitude bytes (leading zeros dropped, a zero byte added
// when the top bit is set; no bytes or only zeros give 0).
Bytes unsignedInteger(std::span<const uint8_t> magnitude);
// ENUMERATED in shortest two's complement form.
Bytes enumerated(int64_t value);
Bytes boolean(bool value);
Bytes null();
Bytes octetString(std::span<const uint8_t> content);
// BIT STRING: the unused-bits byte, then the content.
Bytes bitString(std::span<const uint8_t> content, uint8_t unusedBits = 0);
// OBJECT IDENTIFIER from dotted decimal text ("2.25.7304.1.13.1").
Bytes objectIdentifier(std::string_view dotted);
Bytes utf8String(std::string_view text);
Bytes ia5String(std::string_view text);
// Context-specific tag [number] (number below 31), primitive or constructed.
Bytes contextSpecific(uint8_t number, bool constructed, std::span<const uint8_t> content);

} // namespace movra::zuv::testpki::der
