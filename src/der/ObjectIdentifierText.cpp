#include "der/ObjectIdentifierText.h"

#include <array>
#include <charconv>
#include <limits>

namespace movra::zuv::tolm::parser::x509 {

namespace {

constexpr uint8_t MORE_FOLLOWS = 0x80;
constexpr uint8_t GROUP_BITS = 0x7F;
constexpr uint8_t PADDING = 0x80; // a leading group of zero bits
// The largest value that may still take another 7-bit group without losing bits.
constexpr uint64_t MAX_BEFORE_SHIFT = std::numeric_limits<uint64_t>::max() >> 7;

void appendDecimal(std::string& text, uint64_t value)
{
    std::array<char, std::numeric_limits<uint64_t>::digits10 + 1> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    text.append(digits.data(), result.ptr);
}

} // namespace

std::optional<std::string> objectIdentifierText(std::span<const uint8_t> content)
{
    if (content.empty() || content.size() > MAX_OBJECT_IDENTIFIER_CONTENT || (content.back() & MORE_FOLLOWS) != 0) {
        return std::nullopt;
    }
    std::string text;
    // A typical identifier needs about three characters per content byte.
    text.reserve(content.size() * 3 + 2);
    size_t index = 0;
    while (index < content.size()) {
        if (content[index] == PADDING) {
            return std::nullopt;
        }
        // The arc ends within the content, whose last byte has bit 8 clear.
        uint64_t arc = 0;
        uint8_t byte = 0;
        do {
            if (arc > MAX_BEFORE_SHIFT) {
                return std::nullopt;
            }
            byte = content[index++];
            arc = (arc << 7) | (byte & GROUP_BITS);
        } while ((byte & MORE_FOLLOWS) != 0);

        if (text.empty()) { // the first arc holds the first two
            const uint64_t first = arc < 80 ? arc / 40 : 2;
            text += static_cast<char>('0' + first);
            arc -= first * 40;
        }
        text += '.';
        appendDecimal(text, arc);
    }
    return text;
}

} // namespace movra::zuv::tolm::parser::x509
