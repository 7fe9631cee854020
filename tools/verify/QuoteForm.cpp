/*
 * Turns the content of a quote file into the quote's raw bytes, whether it came as binary, hex
 * text or base64 text. For Auto, the decoders themselves serve as the test: content has a text
 * form if it decodes completely in that form, and it is then decoded again for the result. Faults
 * in the text come back as FileUnreadable errors that name the source and, for a bad character,
 * its offset.
 */
#include "QuoteForm.h"

#include <algorithm>
#include <string>

namespace movra::zuv::tools::verify {

namespace {

bool isWhiteSpace(uint8_t byte) noexcept
{
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

bool isHexDigit(uint8_t byte) noexcept
{
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

// Needs a byte that isHexDigit accepted. Setting bit 0x20 turns upper case into lower case: 'F'
// (0x46) becomes 'f' (0x66), which gives 5 + 10 = 15.
int hexValue(uint8_t digit) noexcept
{
    return digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
}

int base64Value(uint8_t byte) noexcept
{
    if (byte >= 'A' && byte <= 'Z') {
        return byte - 'A';
    }
    if (byte >= 'a' && byte <= 'z') {
        return byte - 'a' + 26;
    }
    if (byte >= '0' && byte <= '9') {
        return byte - '0' + 52;
    }
    return byte == '+' ? 62 : byte == '/' ? 63 : -1;
}

host::Error badText(std::string_view source, const std::string& what)
{
    return host::Error{host::ErrorKind::FileUnreadable, 0, std::string(source) + ": " + what};
}

// The offset counts from the start of the raw content, white space included. Bytes that cannot be
// printed are shown as decimal numbers.
std::string byteAt(uint8_t byte, size_t offset)
{
    const std::string shown = byte >= 0x20 && byte < 0x7f ? "'" + std::string(1, static_cast<char>(byte)) + "'"
                                                          : "byte " + std::to_string(byte);
    return shown + " at offset " + std::to_string(offset);
}

host::Result<std::vector<uint8_t>> decodeHex(std::span<const uint8_t> content, std::string_view source)
{
    std::vector<uint8_t> bytes;
    // Holds the first digit of a pair, or -1 between pairs, so white space may even split a pair.
    // For "4f", high is 4 and the byte is 4 << 4 | 15 = 0x4f.
    int high = -1;
    for (size_t i = 0; i < content.size(); ++i) {
        if (isWhiteSpace(content[i])) {
            continue;
        }
        if (!isHexDigit(content[i])) {
            return badText(source, "not hex text: " + byteAt(content[i], i));
        }
        if (high < 0) {
            high = hexValue(content[i]);
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | hexValue(content[i])));
            high = -1;
        }
    }
    if (high >= 0) {
        return badText(source, "hex text with an odd number of digits");
    }
    return bytes;
}

host::Result<std::vector<uint8_t>> decodeBase64(std::span<const uint8_t> content, std::string_view source)
{
    std::vector<uint8_t> bytes;
    uint32_t group = 0;
    // Counts padding characters as well as alphabet characters, so a multiple of 4 always marks a
    // complete group.
    size_t digits = 0;
    size_t padding = 0;
    for (size_t i = 0; i < content.size(); ++i) {
        const uint8_t byte = content[i];
        if (isWhiteSpace(byte)) {
            continue;
        }
        // Padding may only be the third or fourth character of a group. An '=' anywhere else falls
        // through to base64Value, which gives -1 and so an error.
        if (byte == '=' && digits % 4 >= 2 && padding < 2) {
            ++padding;
            group <<= 6;
            if (++digits % 4 == 0) {
                // Padding fills the low bits with zeros, and only the bytes before them are kept.
                // "TWE=" makes the group 0x4D6100 and yields 4D 61, while "TQ==" makes 0x4D0000
                // and yields 4D alone.
                bytes.push_back(static_cast<uint8_t>(group >> 16));
                if (padding == 1) {
                    bytes.push_back(static_cast<uint8_t>(group >> 8));
                }
            }
            continue;
        }
        const int value = base64Value(byte);
        // Once padding has been seen, no alphabet character may follow, so two padded texts joined
        // together are refused.
        if (value < 0 || padding > 0) {
            return badText(source, "not base64 text: " + byteAt(byte, i));
        }
        group = group << 6 | static_cast<uint32_t>(value);
        if (++digits % 4 == 0) {
            bytes.insert(bytes.end(), {static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                                       static_cast<uint8_t>(group)});
            group = 0;
        }
    }
    if (digits % 4 != 0) {
        return badText(source, "base64 text whose length is not a multiple of 4 (padding missing?)");
    }
    return bytes;
}

} // namespace

std::optional<QuoteFormat> parseQuoteFormat(std::string_view text) noexcept
{
    if (text == "auto") {
        return QuoteFormat::Auto;
    }
    if (text == "bin") {
        return QuoteFormat::Binary;
    }
    if (text == "base64") {
        return QuoteFormat::Base64;
    }
    if (text == "hex") {
        return QuoteFormat::Hex;
    }
    return std::nullopt;
}

QuoteFormat detectQuoteFormat(std::span<const uint8_t> content) noexcept
{
    const auto isText = [](uint8_t byte) { return isWhiteSpace(byte) || (byte >= 0x20 && byte < 0x7f); };
    // This cheap test spares binary content both decoding attempts. Empty content counts as binary
    // and is refused later, in decodeQuote.
    if (content.empty() || !std::all_of(content.begin(), content.end(), isText)) {
        return QuoteFormat::Binary;
    }
    // The decoders allocate memory and may throw, but this function is noexcept, so an exception
    // here ends in the answer Binary.
    try {
        // Hex must be tried first, because hex digits are also base64 characters: "abcd" is two
        // bytes as hex but would be three as base64.
        if (decodeHex(content, {}).ok()) {
            return QuoteFormat::Hex;
        }
        if (decodeBase64(content, {}).ok()) {
            return QuoteFormat::Base64;
        }
    } catch (...) {
    }
    return QuoteFormat::Binary;
}

host::Result<std::vector<uint8_t>> decodeQuote(std::span<const uint8_t> content, QuoteFormat format,
                                               std::string_view source)
{
    if (format == QuoteFormat::Auto) {
        format = detectQuoteFormat(content);
    }
    host::Result<std::vector<uint8_t>> bytes = std::vector<uint8_t>(content.begin(), content.end());
    if (format == QuoteFormat::Hex) {
        bytes = decodeHex(content, source);
    } else if (format == QuoteFormat::Base64) {
        bytes = decodeBase64(content, source);
    }
    // Checked after decoding, so that text holding nothing but white space, which decodes without
    // error to no bytes, is refused like an empty file.
    if (bytes.ok() && bytes.value().empty()) {
        return badText(source, "the quote is empty");
    }
    return bytes;
}

} // namespace movra::zuv::tools::verify
