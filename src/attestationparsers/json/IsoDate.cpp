/*
 * Converts between calendar fields and seconds since 1970 in pure integer arithmetic, and reads
 * fixed-form UTC dates on top of that. parseIsoDate checks the shape and ranges of the text, fills
 * a CalendarTime and passes it to calendarToTime, which computes the time value and rewrites the
 * record from it. Comparing the record before and after that call exposes days missing from a
 * month. Both directions go through a day count in 400-year eras, and no state is shared.
 */
#include "attestationparsers/json/IsoDate.h"

#include <limits>

namespace movra::zuv::tolm::parser::json {

namespace {

constexpr int64_t SECONDS_PER_MINUTE = 60;
constexpr int64_t SECONDS_PER_HOUR = 3600;
constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t MONTHS_PER_YEAR = 12;
constexpr int64_t TM_YEAR_BASE = 1900;
constexpr int64_t EPOCH_DAY_OF_WEEK = 4; // 1970-01-01 was a Thursday
constexpr int64_t DAYS_PER_400_YEARS = 146097;
constexpr int64_t DAYS_FROM_0000_03_01_TO_EPOCH = 719468;

// Rounds towards minus infinity, where C++ division rounds towards zero. floorDiv(-1, 12) is -1,
// so month -1 belongs to the year before; plain division would give 0.
constexpr int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t quotient = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? quotient - 1 : quotient;
}

// For a positive b the result is in 0..b-1, also for negative a: floorMod(-1, 12) is 11, which is
// December.
constexpr int64_t floorMod(int64_t a, int64_t b)
{
    return a - floorDiv(a, b) * b;
}

// Days from 1970-01-01 to the Gregorian date year-month-day (month 1..12). The day may lie outside
// 1..31: the result is linear in it, so surplus days carry into the following months.
constexpr int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Years are counted from March, so that the leap day is the last day of the year.
    const int64_t marchYear = month <= 2 ? year - 1 : year;
    // Gregorian leap years repeat every 400 years, so only the position within the era needs the
    // leap-year terms below.
    const int64_t era = floorDiv(marchYear, 400);
    const int64_t yearOfEra = marchYear - era * 400; // 0..399
    // (153 * m + 2) / 5 gives the days before month m counted from March: 0 for March, 31 for
    // April, 61 for May, 306 for January.
    const int64_t dayOfMarchYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfMarchYear;
    return era * DAYS_PER_400_YEARS + dayOfEra - DAYS_FROM_0000_03_01_TO_EPOCH;
}

// The year stays 64 bits wide so that calendarToTime can check its range before narrowing it.
struct CivilDate {
    int64_t year;
    int64_t month; // 1..12
    int64_t day;   // 1..31
};

// The Gregorian date of a day count from 1970-01-01 (the inverse of daysFromCivil).
constexpr CivilDate civilFromDays(int64_t days)
{
    const int64_t shifted = days + DAYS_FROM_0000_03_01_TO_EPOCH;
    const int64_t era = floorDiv(shifted, DAYS_PER_400_YEARS);
    const int64_t dayOfEra = shifted - era * DAYS_PER_400_YEARS;                                         // 0..146096
    // Takes out the leap days so that dividing by 365 gives whole years. The last term matters
    // only on the final day of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000
    // would give 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365; // 0..399
    const int64_t dayOfMarchYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);       // 0..365
    // Inverts the month formula of daysFromCivil: day 306 gives (1530 + 2) / 153 = 10, January,
    // and the next line then gives day 1.
    const int64_t monthFromMarch = (5 * dayOfMarchYear + 2) / 153;                                       // 0..11
    const int64_t day = dayOfMarchYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// Compile-time checks of both directions, including a day count before 1970.
static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2000, 3, 1) == 11017);
static_assert(civilFromDays(-25567).year == 1900);

// Reads two or four decimal digits at the given position; false if any is not '0'..'9'.
bool readDigits(std::string_view text, size_t position, size_t count, int32_t& value)
{
    value = 0;
    for (size_t i = position; i < position + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

int64_t calendarToTime(CalendarTime& calendar)
{
    // All arithmetic in 64 bits: no int32 input can overflow it.
    const int64_t year = TM_YEAR_BASE + calendar.yearsSince1900 + floorDiv(calendar.month, MONTHS_PER_YEAR);
    // Month 12 becomes January, and the line above has already carried the extra year.
    const int64_t month = floorMod(calendar.month, MONTHS_PER_YEAR) + 1;
    // The day is added as a plain offset from the first of the month, so day 0 means the last day
    // of the month before.
    const int64_t days = daysFromCivil(year, month, 1) + static_cast<int64_t>(calendar.dayOfMonth) - 1;
    const int64_t time = days * SECONDS_PER_DAY + calendar.hours * SECONDS_PER_HOUR +
                         calendar.minutes * SECONDS_PER_MINUTE + static_cast<int64_t>(calendar.seconds);

    // Floor division keeps secondOfDay in 0..86399 before 1970 too: time -1 is day -1, second
    // 86399.
    const int64_t dayNumber = floorDiv(time, SECONDS_PER_DAY);
    const int64_t secondOfDay = floorMod(time, SECONDS_PER_DAY);
    const CivilDate date = civilFromDays(dayNumber);
    const int64_t yearsSince1900 = date.year - TM_YEAR_BASE;
    // Checked before the first write, so the record is either rewritten completely or left as it
    // was; the returned time is exact in both cases.
    if (yearsSince1900 < std::numeric_limits<int32_t>::min() || yearsSince1900 > std::numeric_limits<int32_t>::max()) {
        return time;
    }
    // Second 45296 of a day splits into 12 hours, 34 minutes and 56 seconds.
    calendar.seconds = static_cast<int32_t>(secondOfDay % SECONDS_PER_MINUTE);
    calendar.minutes = static_cast<int32_t>(secondOfDay / SECONDS_PER_MINUTE % 60);
    calendar.hours = static_cast<int32_t>(secondOfDay / SECONDS_PER_HOUR);
    calendar.dayOfMonth = static_cast<int32_t>(date.day);
    calendar.month = static_cast<int32_t>(date.month - 1);
    calendar.yearsSince1900 = static_cast<int32_t>(yearsSince1900);
    // Day -1 gives floorMod(3, 7) = 3, a Wednesday.
    calendar.dayOfWeek = static_cast<int32_t>(floorMod(dayNumber + EPOCH_DAY_OF_WEEK, 7));
    calendar.dayOfYear = static_cast<int32_t>(dayNumber - daysFromCivil(date.year, 1, 1));
    calendar.daylightSaving = 0;
    return time;
}

IsoDateResult parseIsoDate(std::string_view text)
{
    constexpr size_t DATE_LENGTH = 20;
    // Must come first: the separator checks and readDigits index up to position 19 without a
    // bounds check.
    if (text.size() < DATE_LENGTH) {
        return {};
    }
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return {};
    }
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) || !readDigits(text, 8, 2, day) ||
        !readDigits(text, 11, 2, hour) || !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second)) {
        return {};
    }
    // Day 31 passes for every month here; the comparison after normalisation settles the real
    // month length. Second 60 is refused, so a leap second cannot be expressed.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return {};
    }

    CalendarTime calendar;
    calendar.seconds = second;
    calendar.minutes = minute;
    calendar.hours = hour;
    calendar.dayOfMonth = day;
    calendar.month = month - 1;
    calendar.yearsSince1900 = year - 1900;
    calendar.dayOfWeek = 0;
    calendar.dayOfYear = 0;
    calendar.daylightSaving = -1;
    // calendarToTime overwrites its argument, so the fields as written are kept for the
    // comparison. 2019-02-29 comes back as March 1 and differs in month and day. Day of week, day
    // of year and the daylight-saving flag are not compared, as normalisation fills them in.
    const CalendarTime given = calendar;
    const int64_t time = calendarToTime(calendar);
    // A date that does not exist (2019-02-29, 2019-04-31) is moved by normalisation.
    if (calendar.seconds != given.seconds || calendar.minutes != given.minutes || calendar.hours != given.hours ||
        calendar.dayOfMonth != given.dayOfMonth || calendar.month != given.month ||
        calendar.yearsSince1900 != given.yearsSince1900) {
        return {};
    }
    return {calendar, time, true};
}

} // namespace movra::zuv::tolm::parser::json
