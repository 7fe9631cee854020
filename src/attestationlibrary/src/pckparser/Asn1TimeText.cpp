/*
 * Turns a UTCTime or GeneralizedTime of the plain full-length form into printable text without
 * calling OpenSSL's printer. The first branch settles the year and where the month starts; from
 * there both forms share the same field offsets, range checks and output steps. Nothing is written
 * until every field has passed, and any doubt ends in an empty result.
 */
#include "attestationlibrary/src/pckparser/Asn1TimeText.h"

#include <openssl/asn1.h>

#include <algorithm>
#include <array>

namespace movra::zuv::kivo::pckparser {

namespace {

constexpr size_t UTC_TIME_LENGTH = 13;         // YYMMDDHHMMSSZ
constexpr size_t GENERALIZED_TIME_LENGTH = 15; // YYYYMMDDHHMMSSZ

constexpr std::array<std::string_view, 12> MONTH_NAMES{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<int, 12> DAYS_IN_MONTH{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be known to be 1..12, since month - 1 indexes the table unchecked.
int daysInMonth(int month, int year)
{
    return month == 2 && isLeapYear(year) ? 29 : DAYS_IN_MONTH[static_cast<size_t>(month - 1)];
}

// The two decimal digits at this offset as a number, or -1 when either is not an ASCII digit.
int twoDigits(std::string_view content, size_t offset)
{
    // The conversion to unsigned char lets one comparison catch both sides of the digit range: '/'
    // lies one below '0' and becomes 255, ':' becomes 10.
    const auto tens = static_cast<unsigned char>(content[offset] - '0');
    const auto ones = static_cast<unsigned char>(content[offset + 1] - '0');
    if (tens > 9 || ones > 9) {
        return -1;
    }
    return tens * 10 + ones;
}

// Writes the year (0..9999) without leading zeros.
char* putYear(char* out, int year)
{
    // Finds the highest power of ten not above the year. Year 5 brings scale down to 1 and prints
    // "5"; year 0 also stops at 1, so it still prints one digit.
    int scale = 1000;
    while (scale > 1 && year < scale) {
        scale /= 10;
    }
    for (; scale > 0; scale /= 10) {
        *out++ = static_cast<char>('0' + year / scale % 10);
    }
    return out;
}

// Writes the number (0..99) as two characters, with a leading padding character below 10.
char* putTwo(char* out, int number, char padding)
{
    out[0] = number < 10 ? padding : static_cast<char>('0' + number / 10);
    out[1] = static_cast<char>('0' + number % 10);
    return out + 2;
}

} // namespace

std::optional<std::string> formatAsn1Time(int type, std::string_view content)
{
    int year = 0;
    size_t monthAt = 0;
    // The exact length is tested before any digit is read, because twoDigits does not check its
    // offsets.
    if (type == V_ASN1_UTCTIME && content.size() == UTC_TIME_LENGTH) {
        const int twoDigitYear = twoDigits(content, 0);
        if (twoDigitYear < 0) {
            return std::nullopt;
        }
        year = twoDigitYear < 50 ? 2000 + twoDigitYear : 1900 + twoDigitYear;
        monthAt = 2;
    } else if (type == V_ASN1_GENERALIZEDTIME && content.size() == GENERALIZED_TIME_LENGTH) {
        const int century = twoDigits(content, 0);
        const int yearInCentury = twoDigits(content, 2);
        if (century < 0 || yearInCentury < 0) {
            return std::nullopt;
        }
        year = century * 100 + yearInCentury;
        monthAt = 4;
    } else {
        return std::nullopt;
    }
    if (content.back() != 'Z') {
        return std::nullopt;
    }
    // A pair that is not numeric comes back as -1 and fails the lower bounds below, so it needs no
    // test of its own.
    const int month = twoDigits(content, monthAt);
    const int day = twoDigits(content, monthAt + 2);
    const int hour = twoDigits(content, monthAt + 4);
    const int minute = twoDigits(content, monthAt + 6);
    const int second = twoDigits(content, monthAt + 8);
    // The order matters: month is confirmed as 1..12 before daysInMonth uses it as an index.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(month, year) || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }

    // "Mon DD HH:MM:SS YYYY GMT": at most 24 characters.
    std::array<char, 32> text{};
    // Each step writes at out and moves it on. The UTCTime "240301120000Z" becomes "Mar  1
    // 12:00:00 2024 GMT", which is 3+1+2+1+8+1+4+4 = 24 characters.
    char* out = text.data();
    const std::string_view monthName = MONTH_NAMES[static_cast<size_t>(month - 1)];
    out = std::copy(monthName.begin(), monthName.end(), out);
    *out++ = ' ';
    out = putTwo(out, day, ' ');
    *out++ = ' ';
    out = putTwo(out, hour, '0');
    *out++ = ':';
    out = putTwo(out, minute, '0');
    *out++ = ':';
    out = putTwo(out, second, '0');
    *out++ = ' ';
    out = putYear(out, year);
    constexpr std::string_view zone = " GMT";
    out = std::copy(zone.begin(), zone.end(), out);
    // The pointer pair limits the string to what was written, leaving out the unused zeros of the
    // buffer.
    return std::string(text.data(), out);
}

} // namespace movra::zuv::kivo::pckparser
