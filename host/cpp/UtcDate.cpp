/*
 * Converts between seconds since 1970-01-01 UTC and text of the form YYYY-MM-DDThh:mm:ssZ, using
 * integer calendar arithmetic without the C library's time functions. Parsing accepts only that
 * form, from 1970 on, while formatting also takes earlier times. The two day conversions are
 * inverses and count years from March, which puts the leap day last.
 */
#include "zuv/host/UtcDate.hpp"

#include <cstdio>

namespace movra::zuv::host {

namespace {

constexpr int64_t SECONDS_PER_DAY = 86'400;

bool isLeapYear(int64_t year) noexcept
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table.
int64_t daysInMonth(int64_t year, int64_t month) noexcept
{
    constexpr int64_t DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) noexcept
{
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too: -1 becomes (-1 - 399) / 400 = -1, keeping yearOfEra
    // within 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146,097 days. For 1970-01-01 the shifted year is 1969, so era is 4
    // and dayOfEra 135,080: 584,388 + 135,080 - 719,468 = 0.
    return era * 146'097 + dayOfEra - 719'468;
}

struct CivilDate {
    int64_t year;
    int64_t month;
    int64_t day;
};

CivilDate civilFromDays(int64_t days) noexcept
{
    days += 719'468;
    const int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const int64_t dayOfEra = days - era * 146'097;
    // Takes out the leap days before dividing by 365. On the last day of an era, 146,096, the
    // final term keeps the result at 399 instead of 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. Day 31 of the shifted year gives 157 / 153 = 1 and then day 1,
    // which is April 1.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The caller must have checked the length. Signs and spaces are refused.
std::optional<int64_t> digits(std::string_view text, size_t offset, size_t count) noexcept
{
    int64_t value = 0;
    for (size_t i = offset; i < offset + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<int64_t> parseUtcDate(std::string_view text) noexcept
{
    // 0123456789012345678 9
    // YYYY-MM-DDThh:mm:ss Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    // The month is tested before daysInMonth uses it. A leap second, written as 60, is refused.
    if (*year < 1970 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    return daysFromCivil(*year, *month, *day) * SECONDS_PER_DAY + *hour * 3600 + *minute * 60 + *second;
}

std::string formatUtcDate(int64_t seconds)
{
    int64_t days = seconds / SECONDS_PER_DAY;
    int64_t secondOfDay = seconds % SECONDS_PER_DAY;
    // Division truncates toward zero, so times before 1970 need a correction: -1 becomes day -1,
    // second 86,399, or 1969-12-31T23:59:59Z.
    if (secondOfDay < 0) {
        secondOfDay += SECONDS_PER_DAY;
        days -= 1;
    }
    const CivilDate date = civilFromDays(days);
    // A year that does not fit four digits falls back to the plain number of seconds.
    if (date.year < 0 || date.year > 9999) {
        return std::to_string(seconds) + " s";
    }
    char text[96];
    std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(date.year),
                  static_cast<long long>(date.month), static_cast<long long>(date.day),
                  static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60));
    return text;
}

} // namespace movra::zuv::host
