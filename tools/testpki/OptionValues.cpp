/*
 * Turns option texts into checked values and formats dates and bytes back into text. The readers
 * test the shape of a text before they compute with it, so the arithmetic that follows can rely on
 * lengths and digits. Failures leave as UsageError; parseComponentList catches the one from
 * parseDecimal to add which component was wrong. The date functions share one day count, from
 * 1970-01-01, with years that start in March.
 */
#include "OptionValues.h"

#include "zuv/host/HexText.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace movra::zuv::tools {

namespace {

std::string quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1 to 12).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // January and February are counted with the year before, which puts a leap day at the very end
    // of the shifted year. The divisions below round toward zero, so the year must not be
    // negative; parseUtcDate lets through none before 1970.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = year / 400;
    const int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March,
    // 31 for April, 61 for May.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days. For 1970-01-01 the shifted year is 1969, so era is 4, yearOfEra
    // 369, dayOfYear 306 and dayOfEra 135080; 4 * 146097 + 135080 is 719468, which the subtraction
    // brings to day 0.
    return era * 146097 + dayOfEra - 719468;
}

int64_t daysInMonth(int64_t year, int64_t month)
{
    static constexpr int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month indexes the table, so it must be 1 to 12 before this is called.
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

testpki::Bytes parseHexBytes(std::string_view text, size_t digits)
{
    const std::string expected = "expected " + std::to_string(digits) + " hexadecimal digits";
    if (text.size() != digits) {
        throw UsageError(expected + ", got " + std::to_string(text.size()) + " characters in " + quoted(text));
    }
    auto bytes = host::parseHex(text, digits / 2);
    if (!bytes) {
        throw UsageError(expected + ", got " + quoted(text));
    }
    return std::move(*bytes);
}

testpki::Bytes parseBase64Bytes(std::string_view text, size_t maxBytes)
{
    const std::string range = "base64 of 1 to " + std::to_string(maxBytes) + " bytes";
    if (text.empty()) {
        throw UsageError("expected " + range + ", got an empty value");
    }
    // Checked before anything is decoded, so that a long value costs no more than its length.
    const size_t maxLength = (maxBytes + 2) / 3 * 4;
    // For maxBytes 32 the limit is 34 / 3 * 4 = 44 characters. As it is rounded up to whole
    // groups, 44 unpadded letters would still pass with 33 bytes; the check after decoding catches
    // those.
    if (text.size() > maxLength) {
        throw UsageError("expected " + range + ", got " + std::to_string(text.size()) + " characters (at most " +
                         std::to_string(maxLength) + ")");
    }
    // When the text is nothing but '=', find_last_not_of returns npos, and adding 1 wraps it to 0:
    // letters is then empty and the padding rules below refuse the text.
    const std::string_view letters = text.substr(0, text.find_last_not_of('=') + 1);
    const size_t padding = text.size() - letters.size();
    const bool urlSafe = letters.find_first_of("-_") != std::string_view::npos;
    const bool standard = letters.find_first_of("+/") != std::string_view::npos;
    const auto isLetter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '+' || c == '/' || c == '-' ||
               c == '_';
    };
    // A group of four letters holds three bytes; a last group of one letter holds none.
    if ((urlSafe && standard) || !std::all_of(letters.begin(), letters.end(), isLetter) || letters.size() % 4 == 1 ||
        padding > 2 || (padding > 0 && (letters.size() + padding) % 4 != 0)) {
        throw UsageError("expected " + range + " (the standard or the URL-safe alphabet), got " + quoted(text));
    }
    std::string padded(letters);
    // EVP_DecodeBlock knows only the standard alphabet, so the two URL-safe letters are mapped to
    // their counterparts first.
    std::replace(padded.begin(), padded.end(), '-', '+');
    std::replace(padded.begin(), padded.end(), '_', '/');
    // Two letters in the last group need 2 signs and three need 1; the outer remainder turns 4
    // into 0 for a full group.
    const size_t missing = (4 - padded.size() % 4) % 4;
    padded.append(missing, '=');
    // The decoder writes three bytes for each group of four, padding included, so the buffer is
    // sized for that and cut afterwards.
    testpki::Bytes bytes(padded.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(padded.data()),
                                        static_cast<int>(padded.size()));
    if (decoded < 0) {
        throw UsageError("expected " + range + ", got " + quoted(text));
    }
    // EVP_DecodeBlock writes a zero byte for each '=' of the last group.
    bytes.resize(static_cast<size_t>(decoded) - missing);
    if (bytes.empty() || bytes.size() > maxBytes) {
        throw UsageError("expected " + range + ", got " + std::to_string(bytes.size()) + " bytes in " + quoted(text));
    }
    return bytes;
}

uint64_t parseDecimal(std::string_view text, uint64_t maxValue)
{
    const std::string range = "a number from 0 to " + std::to_string(maxValue);
    if (text.empty()) {
        throw UsageError("expected " + range + ", got an empty value");
    }
    uint64_t value = 0;
    for (const char character : text) {
        if (!isDigit(character)) {
            throw UsageError("expected " + range + ", got " + quoted(text));
        }
        value = value * 10 + static_cast<uint64_t>(character - '0');
        // Testing after each digit stops a long number early: with maxValue 255, "99999" ends at
        // 999. It also keeps the next multiplication within 64 bits, provided maxValue stays well
        // below a tenth of the type's range.
        if (value > maxValue) {
            throw UsageError(quoted(text) + " is out of range: expected " + range);
        }
    }
    return value;
}

std::array<int64_t, 16> parseComponentList(std::string_view text)
{
    std::array<int64_t, 16> components{};
    size_t count = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        // Tested before the item is stored, so a seventeenth item cannot be written past the
        // array.
        if (count == components.size()) {
            throw UsageError("expected 16 comma-separated component SVNs, got more in " + quoted(text));
        }
        try {
            components[count] = static_cast<int64_t>(parseDecimal(item, 255));
        } catch (const UsageError& error) {
            throw UsageError("component " + std::to_string(count + 1) + ": " + error.what());
        }
        ++count;
        // The loop ends after the last item, not at the last comma, so "1,2," has an empty third
        // item, which parseDecimal refuses.
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (count != components.size()) {
        throw UsageError("expected 16 comma-separated component SVNs, got " + std::to_string(count) + " in " +
                         quoted(text));
    }
    return components;
}

UtcDate parseUtcDate(std::string_view text)
{
    // Positions: YYYY-MM-DDThh:mm:ssZ
    static constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:ddZ";
    const UsageError malformed("expected a UTC date YYYY-MM-DDThh:mm:ssZ, got " + quoted(text));
    if (text.size() != pattern.size()) {
        throw malformed;
    }
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A 'd' in the pattern stands for a digit; the other characters must match exactly. The
        // length test above makes indexing text valid.
        if (pattern[i] == 'd' ? !isDigit(text[i]) : text[i] != pattern[i]) {
            throw malformed;
        }
    }
    const auto field = [text](size_t position, size_t length) {
        int64_t value = 0;
        for (size_t i = position; i < position + length; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int64_t year = field(0, 4);
    const int64_t month = field(5, 2);
    const int64_t day = field(8, 2);
    const int64_t hour = field(11, 2);
    const int64_t minute = field(14, 2);
    const int64_t second = field(17, 2);
    if (year < 1970) {
        throw UsageError(quoted(text) + " is out of range: years run from 1970 to 9999");
    }
    // The month is tested before daysInMonth is called with it; the short-circuit keeps a month of
    // 0 or 13 away from its table.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        throw UsageError(quoted(text) + " is not a date that exists");
    }
    const int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return UtcDate{std::string(text), seconds};
}

std::string formatUtcDate(int64_t seconds)
{
    // The inverse of daysFromCivil.
    const int64_t days = seconds / 86400;
    // Division and remainder round toward zero, so seconds must not be negative for this split to
    // hold.
    const int64_t secondOfDay = seconds % 86400;
    const int64_t shifted = days + 719468;
    const int64_t era = shifted / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    // The corrections take out the leap days so that 365 divides evenly. On the last day of an
    // era, 146096, they give 146096 - 100 + 4 - 1 = 145999 and so year 399; without the last term
    // it would be 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March, so 10 and 11 are January and February of the next calendar year. Day 306
    // gives month 10 and day 306 - 306 + 1 = 1, which is 1 January.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const auto padded = [](int64_t value, size_t width) {
        std::string digits = std::to_string(value);
        // The test guards the subtraction, which would wrap for a number already wider than width.
        return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
    };
    return padded(year, 4) + "-" + padded(month, 2) + "-" + padded(day, 2) + "T" + padded(secondOfDay / 3600, 2) + ":" +
           padded(secondOfDay / 60 % 60, 2) + ":" + padded(secondOfDay % 60, 2) + "Z";
}

std::string upperHex(const testpki::Bytes& bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

} // namespace movra::zuv::tools
