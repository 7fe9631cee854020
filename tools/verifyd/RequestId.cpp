/*
 * Settles the id of a request: the client's own if it passes the length and character checks,
 * otherwise random bytes from OpenSSL written as hex. An id that fails is not shortened or
 * repaired; the reason is returned beside the new one.
 */
#include "RequestId.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace movra::zuv::verifyd {

namespace {

bool isIdCharacter(char c)
{
    constexpr std::string_view PUNCTUATION = "-_.:/+=";
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           PUNCTUATION.find(c) != std::string_view::npos;
}

// Why given cannot be the request's id; empty when it can.
std::string problemOf(std::string_view given)
{
    if (given.empty()) {
        return "empty";
    }
    if (given.size() > MAX_REQUEST_ID_CHARS) {
        return "longer than " + std::to_string(MAX_REQUEST_ID_CHARS) + " characters (" + std::to_string(given.size()) +
               ")";
    }
    if (!std::all_of(given.begin(), given.end(), isIdCharacter)) {
        return "a character other than A-Z a-z 0-9 - _ . : / + =";
    }
    return {};
}

std::string madeId()
{
    std::array<uint8_t, MADE_REQUEST_ID_BYTES> bytes{};
    // RAND_bytes returns 1 on success; otherwise the zeroed buffer must not become an id.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return {};
    }
    constexpr std::string_view DIGITS = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : bytes) {
        // High half first: 0xA7 becomes "a7".
        hex.push_back(DIGITS[byte >> 4]);
        hex.push_back(DIGITS[byte & 0xF]);
    }
    return hex;
}

} // namespace

RequestId requestIdFor(std::optional<std::string_view> given)
{
    RequestId chosen;
    // A missing header leaves refused empty, whereas a header with no text is refused as "empty".
    if (given) {
        chosen.refused = problemOf(*given);
        if (chosen.refused.empty()) {
            chosen.id = std::string(*given);
            return chosen;
        }
    }
    chosen.id = madeId();
    return chosen;
}

} // namespace movra::zuv::verifyd
