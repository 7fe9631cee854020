// Small helpers shared by the fuzz targets: the first input byte as a mode, DER wrapped in PEM, and a
// table of check times that includes the extremes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace movra::zuv::fuzz {

// The input split into a leading mode byte and the rest (mode 0 and no rest for an empty input).
struct ModeAndData {
    uint8_t mode = 0;
    std::span<const uint8_t> data;
};

inline ModeAndData splitMode(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return {};
    }
    return {data[0], std::span<const uint8_t>(data + 1, size - 1)};
}

inline std::string textOf(std::span<const uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The bytes as one PEM block with the label, base64 in lines of 64 characters.
inline std::string pemOf(const std::string& label, std::span<const uint8_t> der)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string body;
    size_t i = 0;
    for (; i + 3 <= der.size(); i += 3) {
        const uint32_t triple = (uint32_t{der[i]} << 16) | (uint32_t{der[i + 1]} << 8) | der[i + 2];
        body += ALPHABET[(triple >> 18) & 63];
        body += ALPHABET[(triple >> 12) & 63];
        body += ALPHABET[(triple >> 6) & 63];
        body += ALPHABET[triple & 63];
    }
    if (der.size() - i == 1) {
        const uint32_t triple = uint32_t{der[i]} << 16;
        body += ALPHABET[(triple >> 18) & 63];
        body += ALPHABET[(triple >> 12) & 63];
        body += "==";
    } else if (der.size() - i == 2) {
        const uint32_t triple = (uint32_t{der[i]} << 16) | (uint32_t{der[i + 1]} << 8);
        body += ALPHABET[(triple >> 18) & 63];
        body += ALPHABET[(triple >> 12) & 63];
        body += ALPHABET[(triple >> 6) & 63];
        body += '=';
    }
    std::string pem = "-----BEGIN " + label + "-----\n";
    for (size_t line = 0; line < body.size(); line += 64) {
        pem += body.substr(line, 64);
        pem += '\n';
    }
    pem += "-----END " + label + "-----\n";
    return pem;
}

// Check times a fuzzer picks from: an ordinary date, the smallest accepted one and the extremes.
inline constexpr std::array<int64_t, 4> CHECK_TIMES = {
    1'767'225'600, // 2026-01-01T00:00:00Z
    1,
    INT64_MAX,
    INT64_MIN,
};

inline int64_t checkTimeFor(uint8_t selector)
{
    return CHECK_TIMES[selector % CHECK_TIMES.size()];
}

} // namespace movra::zuv::fuzz
