#pragma once

#include <cstdint>
#include <string_view>

namespace movra::zuv::tolm::parser::json {

// Broken-down UTC time in the layout of POSIX `struct tm`: nine signed 32-bit fields in this order.
struct CalendarTime {
    int32_t seconds = 0;        // 0..59
    int32_t minutes = 0;        // 0..59
    int32_t hours = 0;          // 0..23
    int32_t dayOfMonth = 0;     // 1..31
    int32_t month = 0;          // 0..11, January is 0
    int32_t yearsSince1900 = 0; // years since 1900
    int32_t dayOfWeek = 0;      // 0..6, Sunday is 0
    int32_t dayOfYear = 0;      // 0..365
    int32_t daylightSaving = 0; // -1 or 0 on input; 0 after normalisation

    friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};

// Result of parseIsoDate: the normalised calendar time and its time value, valid only when ok.
// When ok is false, calendar is all zero and time is 0.
struct IsoDateResult {
    CalendarTime calendar;
    int64_t time = 0;
    bool ok = false;
};

// Converts a calendar time taken as UTC into seconds since 1970-01-01T00:00:00Z (the inverse of
// POSIX broken-down UTC time, like timegm but independent of time zone, C library and host).
// Out-of-range fields carry into the next larger field; the proleptic Gregorian calendar is used for
// every year and no leap seconds are counted. The record is rewritten in normalised form (day of
// week and day of year filled, daylight-saving flag 0). Every int32 input gives the exact result
// without overflow; only when the normalised year would not fit a signed 32-bit "years since 1900"
// (unreachable from parsed dates) is the record left unchanged.
int64_t calendarToTime(CalendarTime& calendar);

// Reads a date of the form YYYY-MM-DDThh:mm:ssZ (ISO 8601 extended format, UTC):
//   positions 0-3 year | 4 '-' | 5-6 month | 7 '-' | 8-9 day | 10 'T' | 11-12 hour | 13 ':'
//   14-15 minute | 16 ':' | 17-18 second | 19 'Z'; characters after the twentieth are not examined.
// Year >= 1900, month 01-12, day 01-31, hour 00-23, minute 00-59, second 00-59, and the date must
// exist (normalisation by calendarToTime must not change it: 2019-02-29 is rejected).
IsoDateResult parseIsoDate(std::string_view text);

} // namespace movra::zuv::tolm::parser::json
