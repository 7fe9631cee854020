// Readers for the values of zuv-testpki's options: hexadecimal and base64 byte strings, decimal
// numbers, lists of component SVNs and UTC dates. Each throws UsageError with a message that names what was
// expected and quotes what was given.
#pragma once

#include "testpki/KeyPair.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace movra::zuv::tools {

// A command line that cannot be used; what() is the message for the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A date as given on the command line ("YYYY-MM-DDThh:mm:ssZ") and the time it denotes.
struct UtcDate {
    std::string text;
    int64_t seconds = 0;
};

// Exactly `digits` hexadecimal digits (either case), as digits / 2 bytes.
testpki::Bytes parseHexBytes(std::string_view text, size_t digits);

// Base64 with the standard or the URL-safe alphabet (RFC 4648 sections 4 and 5), '=' padding
// optional, no whitespace: its bytes, 1 to maxBytes of them.
testpki::Bytes parseBase64Bytes(std::string_view text, size_t maxBytes);

// A decimal number from 0 to maxValue: digits only, no sign, no spaces.
uint64_t parseDecimal(std::string_view text, uint64_t maxValue);

// Sixteen comma-separated decimal numbers from 0 to 255, component 1 first.
std::array<int64_t, 16> parseComponentList(std::string_view text);

// "YYYY-MM-DDThh:mm:ssZ", UTC, years 1970 to 9999; the date must exist (no 2025-02-29) and
// seconds run to 59.
UtcDate parseUtcDate(std::string_view text);

// The date text of a time value (the inverse of parseUtcDate for its range).
std::string formatUtcDate(int64_t seconds);

// Upper-case hexadecimal digits of the bytes.
std::string upperHex(const testpki::Bytes& bytes);

} // namespace movra::zuv::tools
