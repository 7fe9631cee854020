/*
 * Decodes one PEM block in two passes: readStrictPemBlock checks the layout and joins the lines,
 * then decodeBase64 turns the joined text into bytes through a table built at compile time. The
 * first pass does not look at which characters a line holds; a stray one, such as a carriage
 * return, fails at the table lookup. A block without data lines passes the first and is refused by
 * the second as empty text.
 */
#include "der/StrictPem.h"

#include <array>
#include <string>

namespace movra::zuv::tolm::parser::x509 {

namespace {

constexpr size_t LINE_CHARACTERS = 64;
constexpr uint8_t NOT_BASE64 = 0xFF;

// Values stop at 63, so 0xFF can mark every byte outside the alphabet, '=' included.
constexpr std::array<uint8_t, 256> base64Values()
{
    std::array<uint8_t, 256> values{};
    values.fill(NOT_BASE64);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t index = 0; index < alphabet.size(); ++index) {
        values[static_cast<uint8_t>(alphabet[index])] = static_cast<uint8_t>(index);
    }
    return values;
}

constexpr std::array<uint8_t, 256> BASE64_VALUES = base64Values();

// Decodes base64 text without line breaks: groups of four, '=' only in the last group (one or two),
// no bits left over in a last short group.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    size_t padding = 0;
    if (text.back() == '=') {
        // The text has at least four characters here, so the index size() - 2 is valid.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        // The last group has 4, 3 or 2 real characters, making 3, 2 or 1 bytes; padding positions
        // count as zero bits.
        const size_t characters = last ? 4 - padding : 4;
        uint32_t bits = 0;
        for (size_t index = 0; index < 4; ++index) {
            uint8_t value = 0;
            if (index < characters) {
                value = BASE64_VALUES[static_cast<uint8_t>(text[group + index])];
                if (value == NOT_BASE64) {
                    return std::nullopt;
                }
            }
            bits = (bits << 6) | value;
        }
        // "QQ==" gives bits 0x410000 and the one byte 41; "QR==" gives 0x411000, whose low 16 bits
        // are not zero, and is refused.
        const size_t produced = characters - 1;
        // A short last group must not carry bits beyond the bytes it makes.
        if ((produced == 1 && (bits & 0xFFFF) != 0) || (produced == 2 && (bits & 0xFF) != 0)) {
            return std::nullopt;
        }
        for (size_t index = 0; index < produced; ++index) {
            bytes.push_back(static_cast<uint8_t>(bits >> (16 - 8 * index)));
        }
    }
    return bytes;
}

} // namespace

// BEGIN line "\n" { 64 base64 characters "\n" } [ 1 to 64 base64 characters "\n" ] END line ( "\n" ... | end )
std::optional<std::vector<uint8_t>> readStrictPemBlock(std::string_view text, std::string_view label)
{
    const std::string begin = "-----BEGIN " + std::string(label) + "-----\n";
    const std::string end = "-----END " + std::string(label) + "-----";
    if (!text.starts_with(begin)) {
        return std::nullopt;
    }
    std::string data;
    std::string_view rest = text.substr(begin.size());
    bool shortLineSeen = false;
    while (!rest.starts_with(end)) {
        const size_t lineEnd = rest.find('\n');
        // shortLineSeen still describes the line before this one: a short line is taken once, and
        // any further data line after it is refused.
        if (lineEnd == std::string_view::npos || lineEnd == 0 || lineEnd > LINE_CHARACTERS || shortLineSeen) {
            return std::nullopt;
        }
        shortLineSeen = lineEnd < LINE_CHARACTERS;
        data.append(rest.substr(0, lineEnd));
        rest.remove_prefix(lineEnd + 1);
    }
    rest.remove_prefix(end.size());
    if (!rest.empty() && rest.front() != '\n') {
        return std::nullopt;
    }
    // '=' may end the data only.
    const size_t firstPadding = data.find('=');
    // This leaves at most one character after the first '='. "AB=C" passes here, but decodeBase64
    // refuses it: it does not end in '=', so its '=' is looked up as data.
    if (firstPadding != std::string::npos && data.size() - firstPadding > 2) {
        return std::nullopt;
    }
    return decodeBase64(data);
}

} // namespace movra::zuv::tolm::parser::x509
