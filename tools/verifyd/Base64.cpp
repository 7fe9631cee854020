/*
 * Decodes base64 through a table built at compile time, four letters to three bytes, and returns
 * nullopt at the first letter or leftover bit that breaks the strict form.
 */
#include "Base64.h"

#include <array>

namespace movra::zuv::verifyd {

namespace {

constexpr int NOT_BASE64 = -1;

constexpr std::array<int, 256> decodingTable()
{
    std::array<int, 256> table{};
    table.fill(NOT_BASE64);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    return table;
}

constexpr std::array<int, 256> DECODING = decodingTable();

} // namespace

std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        uint32_t bits = 0;
        for (size_t i = 0; i < 4; ++i) {
            const char letter = text[group + i];
            // Only padding at the very end counts as zero bits; an '=' anywhere else finds
            // NOT_BASE64 in the table and fails the text.
            const bool padded = last && i >= 4 - padding;
            const int value = padded ? 0 : DECODING[static_cast<unsigned char>(letter)];
            if (value == NOT_BASE64) {
                return std::nullopt;
            }
            bits = (bits << 6) | static_cast<uint32_t>(value);
        }
        // For example, TWE= gives the bits 0x4D6100 and keeps two bytes, 0x4D and 0x61. TWF= gives
        // 0x4D6140, whose low eight bits are not zero, and is refused.
        const size_t kept = last ? 3 - padding : 3;
        // Canonical form: the bits that padding drops are zero.
        if (last && padding > 0 && (bits & ((1u << (8 * padding)) - 1)) != 0) {
            return std::nullopt;
        }
        for (size_t i = 0; i < kept; ++i) {
            bytes.push_back(static_cast<uint8_t>(bits >> (16 - 8 * i)));
        }
    }
    return bytes;
}

} // namespace movra::zuv::verifyd
