#include "Base64.h"

#include <array>

namespace movra::zuv::verifyd {

namespace {

// Each letter's six bits; NOT_BASE64 (high bit set) for every other byte, '=' included.
constexpr uint8_t NOT_BASE64 = 0x80;

constexpr std::array<uint8_t, 256> decodingTable()
{
    std::array<uint8_t, 256> table{};
    table.fill(NOT_BASE64);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
    }
    return table;
}

constexpr std::array<uint8_t, 256> DECODING = decodingTable();

// The 24 bits of four letters, or a value with NOT_BASE64 << 24 set when one is no letter.
uint32_t group(const char* letters)
{
    const uint32_t a = DECODING[static_cast<unsigned char>(letters[0])];
    const uint32_t b = DECODING[static_cast<unsigned char>(letters[1])];
    const uint32_t c = DECODING[static_cast<unsigned char>(letters[2])];
    const uint32_t d = DECODING[static_cast<unsigned char>(letters[3])];
    return ((a | b | c | d) & NOT_BASE64) << 24 | a << 18 | b << 12 | c << 6 | d;
}

} // namespace

// Every group but the last holds four letters and no padding: those are read in one loop into the
// bytes sized beforehand (a quote's base64 is thousands of letters); the last one may be padded.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::vector<uint8_t> bytes(text.size() / 4 * 3 - padding);
    const size_t last = text.size() - 4;
    uint8_t* out = bytes.data();
    for (size_t at = 0; at < last; at += 4, out += 3) {
        const uint32_t bits = group(text.data() + at);
        if (bits >> 24 != 0) {
            return std::nullopt;
        }
        out[0] = static_cast<uint8_t>(bits >> 16);
        out[1] = static_cast<uint8_t>(bits >> 8);
        out[2] = static_cast<uint8_t>(bits);
    }
    // The padded letters count as 'A' (zero bits); the bits that padding drops must be zero
    // (canonical form).
    char letters[4] = {text[last], text[last + 1], padding == 2 ? 'A' : text[last + 2],
                       padding > 0 ? 'A' : text[last + 3]};
    const uint32_t bits = group(letters);
    if (bits >> 24 != 0 || (padding > 0 && (bits & ((1u << (8 * padding)) - 1)) != 0)) {
        return std::nullopt;
    }
    for (size_t i = 0; i < 3 - padding; ++i) {
        out[i] = static_cast<uint8_t>(bits >> (16 - 8 * i));
    }
    return bytes;
}

} // namespace movra::zuv::verifyd
