/*
 * Encodes single DER values as byte vectors, to be nested from the inside out: the innermost
 * values are encoded first, then joined and wrapped. The typed encoders prepare their content
 * bytes and end in tlv(), which puts the tag and length in front. The functions share no state and
 * return a new vector, so their order matters only for nesting. Content goes out as handed in;
 * objectIdentifier() is the one that rejects malformed input, by throwing.
 */
#include "testpki/DerWriter.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

namespace movra::zuv::testpki::der {

namespace {

Bytes twosComplement(int64_t value)
{
    Bytes bytes;
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> shift));
    }
    size_t start = 0;
    // A leading byte goes only while it repeats the sign bit of the byte after it. 128 keeps two
    // bytes, 00 80, because 80 alone would read as -128; -128 shrinks to 80. The bound start + 1
    // keeps one byte, so 0 becomes 00 and -1 becomes FF.
    while (start + 1 < bytes.size() && ((bytes[start] == 0x00 && (bytes[start + 1] & 0x80) == 0) ||
                                        (bytes[start] == 0xFF && (bytes[start + 1] & 0x80) != 0))) {
        ++start;
    }
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
}

void appendBase128(Bytes& out, uint64_t value)
{
    // Groups of seven bits are built from the lowest up. The last byte has its top bit clear to
    // end the number, the ones before it have it set: 7304 = 57 * 128 + 8 gives B9 08. Zero still
    // gives one byte.
    Bytes digits{static_cast<uint8_t>(value & 0x7F)};
    for (value >>= 7; value != 0; value >>= 7) {
        digits.insert(digits.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    }
    out.insert(out.end(), digits.begin(), digits.end());
}

// A view, not a copy: the characters must outlive its use.
std::span<const uint8_t> textBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace

Bytes tlv(uint8_t tag, std::span<const uint8_t> content)
{
    Bytes out{tag};
    const size_t length = content.size();
    // Up to 127 the length is its own byte. Longer content gets a count byte, then the length
    // big-endian without leading zeros: 300 (0x012C) gives 82 01 2C.
    if (length < 0x80) {
        out.push_back(static_cast<uint8_t>(length));
    } else {
        Bytes lengthBytes;
        for (size_t rest = length; rest != 0; rest >>= 8) {
            lengthBytes.insert(lengthBytes.begin(), static_cast<uint8_t>(rest & 0xFF));
        }
        out.push_back(static_cast<uint8_t>(0x80 | lengthBytes.size()));
        out.insert(out.end(), lengthBytes.begin(), lengthBytes.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes sequence(const std::vector<Bytes>& elements)
{
    return tlv(TAG_SEQUENCE, concat(elements));
}

Bytes set(const std::vector<Bytes>& elements)
{
    return tlv(TAG_SET, concat(elements));
}

Bytes integer(int64_t value)
{
    return tlv(TAG_INTEGER, twosComplement(value));
}

Bytes unsignedInteger(std::span<const uint8_t> magnitude)
{
    size_t start = 0;
    while (start < magnitude.size() && magnitude[start] == 0) {
        ++start;
    }
    Bytes content(magnitude.begin() + static_cast<std::ptrdiff_t>(start), magnitude.end());
    // Without the added byte a magnitude of 80 would read as -128.
    if (content.empty() || (content.front() & 0x80) != 0) {
        content.insert(content.begin(), 0x00);
    }
    return tlv(TAG_INTEGER, content);
}

Bytes enumerated(int64_t value)
{
    return tlv(TAG_ENUMERATED, twosComplement(value));
}

Bytes boolean(bool value)
{
    // DER allows only FF for true, though BER takes any nonzero byte.
    const Bytes content{static_cast<uint8_t>(value ? 0xFF : 0x00)};
    return tlv(TAG_BOOLEAN, content);
}

Bytes null()
{
    return tlv(TAG_NULL, {});
}

Bytes octetString(std::span<const uint8_t> content)
{
    return tlv(TAG_OCTET_STRING, content);
}

Bytes bitString(std::span<const uint8_t> content, uint8_t unusedBits)
{
    // The count is written unchecked, even above 7 or with empty content.
    Bytes body{unusedBits};
    body.insert(body.end(), content.begin(), content.end());
    return tlv(TAG_BIT_STRING, body);
}

Bytes objectIdentifier(std::string_view dotted)
{
    std::vector<uint64_t> arcs;
    size_t position = 0;
    // The <= lets empty text or a trailing dot produce one last empty arc, which from_chars then
    // refuses.
    while (position <= dotted.size()) {
        const size_t end = std::min(dotted.find('.', position), dotted.size());
        uint64_t arc = 0;
        const auto [rest, error] = std::from_chars(dotted.data() + position, dotted.data() + end, arc);
        // Comparing rest with the end catches arcs such as "1x"; error also covers numbers beyond
        // 64 bits.
        if (error != std::errc() || rest != dotted.data() + end) {
            throw std::invalid_argument("test PKI: bad object identifier " + std::string(dotted));
        }
        arcs.push_back(arc);
        position = end + 1;
    }
    // The first two arcs share one number, 40 * first + second, so 1.2 becomes 42 and 2.25 becomes
    // 105. Below a first arc of 2 the second must stay under 40, or two identifiers would encode
    // alike.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) {
        throw std::invalid_argument("test PKI: bad object identifier " + std::string(dotted));
    }
    Bytes content;
    appendBase128(content, arcs[0] * 40 + arcs[1]);
    for (size_t i = 2; i < arcs.size(); ++i) {
        appendBase128(content, arcs[i]);
    }
    return tlv(TAG_OBJECT_IDENTIFIER, content);
}

Bytes utf8String(std::string_view text)
{
    return tlv(TAG_UTF8_STRING, textBytes(text));
}

Bytes ia5String(std::string_view text)
{
    return tlv(TAG_IA5_STRING, textBytes(text));
}

Bytes contextSpecific(uint8_t number, bool constructed, std::span<const uint8_t> content)
{
    // The mask keeps the number out of the class and constructed bits: 3 constructed gives A3,
    // while 33 would wrap to 1.
    const auto tag = static_cast<uint8_t>(0x80 | (constructed ? 0x20 : 0x00) | (number & 0x1F));
    return tlv(tag, content);
}

} // namespace movra::zuv::testpki::der
