/*
 * Converts between bytes and hex text. The writer emits uppercase digits and the reader takes
 * either case, so written text parses back to the same bytes when the caller passes the same byte
 * count.
 */
#include "zuv/host/HexText.hpp"

namespace movra::zuv::host {

namespace {

int hexDigitValue(char digit) noexcept
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string toHex(std::span<const uint8_t> bytes)
{
    constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

// The length test comes first so that the loop can index both digits of each pair. A count of zero
// accepts only empty text and gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> parseHex(std::string_view text, size_t byteCount)
{
    if (text.size() != byteCount * 2) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(byteCount);
    for (size_t i = 0; i < byteCount; ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return bytes;
}

} // namespace movra::zuv::host
