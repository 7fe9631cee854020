/*
 * Checks the conversion of ISO date text and of broken-down calendar records into seconds since
 * 1970-01-01T00:00:00Z, first on chosen cases and then against the C++20 chrono calendar. Tables
 * of accepted and rejected texts drive parseIsoDate, whose ok flag decides whether time and
 * calendar mean anything. calendarToTime writes the normalised fields back into the record it is
 * given, so its inputs are named variables, whole records are compared after the call, and the
 * input is copied first where a test still needs it. The random tests use fixed seeds and stop at
 * the first mismatch.
 */
#include "attestationparsers/json/IsoDate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>

namespace {

using namespace std::string_literals;
using movra::zuv::tolm::parser::json::CalendarTime;
using movra::zuv::tolm::parser::json::calendarToTime;
using movra::zuv::tolm::parser::json::parseIsoDate;

// Takes year and month as people write them and shifts them to the record's conventions:
// calendar(2019, 9, 30) stores yearsSince1900 119, month 8 and dayOfMonth 30. Nothing is
// range-checked, so a test can pass day 400 or second -1 to provoke a carry. dayOfWeek and
// dayOfYear keep their defaults until calendarToTime fills them in.
CalendarTime calendar(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int dst = -1)
{
    CalendarTime t;
    t.seconds = second;
    t.minutes = minute;
    t.hours = hour;
    t.dayOfMonth = day;
    t.month = month - 1;
    t.yearsSince1900 = year - 1900;
    t.daylightSaving = dst;
    return t;
}

std::string isoText(int year, int month, int day, int hour, int minute, int second)
{
    // A four-digit year with in-range fields makes 20 characters, so the buffer has room for the
    // terminating NUL as well.
    char text[32];
    // The zero padding matters: the parser refuses a one-digit month such as
    // "2019-9-30T23:59:59Z".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
    return text;
}

// ---- parseIsoDate --------------------------------------------------------------------------------

struct AcceptedDate {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only characters GoogleTest allows there.
    const char* name;
    // A std::string, because one row ends in a NUL byte that a C string would lose; that text is
    // 21 bytes long.
    std::string text;
    // Seconds since the start of 1970 in UTC, negative before it. The last accepted instant,
    // 253402300799, does not fit in 32 bits.
    int64_t time;
};

// Test names print the case's name, not its bytes.
void PrintTo(const AcceptedDate& c, std::ostream* os)
{
    *os << c.name;
}

class ParseIsoDateAccepts : public testing::TestWithParam<AcceptedDate> {};

TEST_P(ParseIsoDateAccepts, GivesTheTimeValue)
{
    const auto result = parseIsoDate(GetParam().text);
    // Fatal, because a refused text also has time 0, which the Epoch row could not tell from
    // success.
    ASSERT_TRUE(result.ok) << GetParam().text;
    EXPECT_EQ(result.time, GetParam().time);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ParseIsoDateAccepts,
    testing::Values(
        AcceptedDate{"Epoch", "1970-01-01T00:00:00Z", 0},
        AcceptedDate{"EndOfSeptember2019", "2019-09-30T23:59:59Z", 1569887999},
        AcceptedDate{"TrailingCharactersAreNotExamined", "2019-09-30T23:59:59Zxyz", 1569887999},
        AcceptedDate{"TrailingNulIsNotExamined", "2019-09-30T23:59:59Z\0"s, 1569887999},
        AcceptedDate{"LeapDay2020", "2020-02-29T12:00:00Z", 1582977600},
        AcceptedDate{"LeapDay2000", "2000-02-29T00:00:00Z", 951782400},
        AcceptedDate{"FirstAcceptedInstant", "1900-01-01T00:00:00Z", -2208988800},
        AcceptedDate{"OneSecondBeforeEpoch", "1969-12-31T23:59:59Z", -1},
        AcceptedDate{"Before1970", "1950-06-15T08:30:15Z", -616865385},
        AcceptedDate{"LastAcceptedInstant", "9999-12-31T23:59:59Z", 253402300799},
        AcceptedDate{"Year2038", "2038-01-19T03:14:08Z", 2147483648}),
    [](const testing::TestParamInfo<AcceptedDate>& testParam) { return std::string(testParam.param.name); });
// clang-format on

struct RejectedDate {
    const char* name;
    // Carries its own length, so the NulInside row keeps all 21 bytes, with the NUL at offset 16
    // where the second colon belongs.
    std::string text;
};

// Test names print the case's name, not its bytes.
void PrintTo(const RejectedDate& c, std::ostream* os)
{
    *os << c.name;
}

class ParseIsoDateRejects : public testing::TestWithParam<RejectedDate> {};

// A refusal must leave nothing half-filled: "2019-09-30T23:59:60Z" has a readable date, yet
// neither that date nor a time may show in the result. Since 0 is also the time of the epoch,
// callers have to look at ok.
TEST_P(ParseIsoDateRejects, GivesNoTimeValue)
{
    const auto result = parseIsoDate(GetParam().text);
    EXPECT_FALSE(result.ok) << GetParam().text;
    EXPECT_EQ(result.time, 0);
    EXPECT_EQ(result.calendar, CalendarTime{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ParseIsoDateRejects,
    testing::Values(
        RejectedDate{"Empty", ""},
        RejectedDate{"NineteenCharacters", "2019-09-30T23:59:59"},
        RejectedDate{"FractionalSeconds", "2019-09-30T23:59:59.000Z"},
        RejectedDate{"SpaceForT", "2019-09-30 23:59:59Z"},
        RejectedDate{"LowerCaseT", "2019-09-30t23:59:59Z"},
        RejectedDate{"LowerCaseZ", "2019-09-30T23:59:59z"},
        RejectedDate{"OffsetInsteadOfZ", "2019-09-30T23:59:59+00:00"},
        RejectedDate{"SlashSeparators", "2019/09/30T23:59:59Z"},
        RejectedDate{"DotTimeSeparators", "2019-09-30T23.59.59Z"},
        RejectedDate{"Hour24", "2019-09-30T24:00:00Z"},
        RejectedDate{"Minute60", "2019-09-30T23:60:00Z"},
        RejectedDate{"Second60", "2019-09-30T23:59:60Z"},
        RejectedDate{"Month00", "2019-00-10T00:00:00Z"},
        RejectedDate{"Month13", "2019-13-10T00:00:00Z"},
        RejectedDate{"Day00", "2019-09-00T00:00:00Z"},
        RejectedDate{"Day32", "2019-01-32T00:00:00Z"},
        RejectedDate{"February29In2019", "2019-02-29T00:00:00Z"},
        RejectedDate{"February29In1900", "1900-02-29T00:00:00Z"},
        RejectedDate{"February29In2100", "2100-02-29T00:00:00Z"},
        RejectedDate{"February30InLeapYear", "2020-02-30T00:00:00Z"},
        RejectedDate{"April31", "2019-04-31T00:00:00Z"},
        RejectedDate{"June31", "2019-06-31T00:00:00Z"},
        RejectedDate{"September31", "2019-09-31T00:00:00Z"},
        RejectedDate{"November31", "2019-11-31T00:00:00Z"},
        RejectedDate{"OneDigitMonth", "2019-9-30T23:59:59Z"},
        RejectedDate{"OneDigitDay", "2019-09-3T23:59:59Zx"},
        RejectedDate{"YearBefore1900", "1899-12-31T23:59:59Z"},
        RejectedDate{"YearZero", "0000-01-01T00:00:00Z"},
        RejectedDate{"SignedYear", "+019-09-30T23:59:59Z"},
        RejectedDate{"SignInHour", "2019-09-30T-1:59:59Z"},
        RejectedDate{"SpaceInDay", "2019-09- 1T00:00:00Z"},
        RejectedDate{"NonAsciiDigit", "2019-09-3\xD9\xA3T00:00:00Z"},
        RejectedDate{"NulInside", "2019-09-30T23:59\0:59Z"s}),
    [](const testing::TestParamInfo<RejectedDate>& testParam) { return std::string(testParam.param.name); });
// clang-format on

TEST(ParseIsoDate, GivesTheNormalisedCalendarTime)
{
    const auto result = parseIsoDate("2020-02-29T12:34:56Z");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.calendar.seconds, 56);
    EXPECT_EQ(result.calendar.minutes, 34);
    EXPECT_EQ(result.calendar.hours, 12);
    EXPECT_EQ(result.calendar.dayOfMonth, 29);
    // Months count from 0, so February is 1.
    EXPECT_EQ(result.calendar.month, 1);
    EXPECT_EQ(result.calendar.yearsSince1900, 120);
    EXPECT_EQ(result.calendar.dayOfWeek, 6) << "a Saturday";
    // Days of the year count from 0 too: 31 days of January and 28 earlier days of February put
    // the 29th at 59.
    EXPECT_EQ(result.calendar.dayOfYear, 59);
    EXPECT_EQ(result.calendar.daylightSaving, 0);
}

// ---- calendarToTime ------------------------------------------------------------------------------

TEST(CalendarToTime, GivesTheDocumentedExamples)
{
    CalendarTime epoch = calendar(1970, 1, 1);
    EXPECT_EQ(calendarToTime(epoch), 0);
    CalendarTime start1900 = calendar(1900, 1, 1);
    // The 70 years hold 17 leap days, as 1900 is not a leap year: 25567 days of 86400 seconds.
    EXPECT_EQ(calendarToTime(start1900), -2208988800);
    CalendarTime end2019 = calendar(2019, 9, 30);
    // Midnight at the start of 30 September is 18169 days after the epoch.
    EXPECT_EQ(calendarToTime(end2019), 1569801600);
}

TEST(CalendarToTime, DaylightSavingFlagOfZeroOrMinusOneConvertsAsUtc)
{
    // A July noon falls in summer time in many zones, so a conversion that consulted the local
    // zone for -1 could differ by an hour from the one for 0.
    CalendarTime withMinusOne = calendar(2019, 7, 1, 12, 0, 0, -1);
    CalendarTime withZero = calendar(2019, 7, 1, 12, 0, 0, 0);
    EXPECT_EQ(calendarToTime(withMinusOne), calendarToTime(withZero));
    EXPECT_EQ(withMinusOne.daylightSaving, 0);
    // Equal only after both conversions, which turn the -1 flag into 0 and fill in the weekday and
    // day of the year.
    EXPECT_EQ(withMinusOne, withZero);
}

TEST(CalendarToTime, OutOfRangeFieldsCarry)
{
    CalendarTime seconds = calendar(1970, 1, 1, 0, 0, 61);
    EXPECT_EQ(calendarToTime(seconds), 61);
    EXPECT_EQ(seconds.minutes, 1);
    EXPECT_EQ(seconds.seconds, 1);

    // 2019 has no 29 February, so the extra day moves on to 1 March. Both calls in the first check
    // run before the records are compared.
    CalendarTime leapDay = calendar(2019, 2, 29);
    CalendarTime march1st = calendar(2019, 3, 1);
    EXPECT_EQ(calendarToTime(leapDay), calendarToTime(march1st));
    EXPECT_EQ(leapDay, march1st);

    // Month -1 borrows a year: year 120 with month -1 becomes year 119 with month 11.
    CalendarTime monthMinusOne = calendar(2020, 1, 15);
    monthMinusOne.month = -1; // December of 2019
    CalendarTime december = calendar(2019, 12, 15);
    EXPECT_EQ(calendarToTime(monthMinusOne), calendarToTime(december));
    EXPECT_EQ(monthMinusOne, december);

    // One second below zero borrows through every larger field, ending at 23:59:59 on 31 December
    // 1969. The returned -1 is an ordinary time here, not the error mark that mktime uses.
    CalendarTime negativeSeconds = calendar(1970, 1, 1, 0, 0, -1);
    EXPECT_EQ(calendarToTime(negativeSeconds), -1);
    CalendarTime lastSecondOf1969 = calendar(1969, 12, 31, 23, 59, 59);
    EXPECT_EQ(calendarToTime(lastSecondOf1969), -1);
    EXPECT_EQ(negativeSeconds, lastSecondOf1969);
    EXPECT_EQ(lastSecondOf1969.dayOfWeek, 3) << "a Wednesday";
    // 1969 has 365 days, so its last day has index 364.
    EXPECT_EQ(lastSecondOf1969.dayOfYear, 364);

    // The 365 days of 2019 use up all but 35 of the 400, and day 35 of January 2020 is 4 February.
    CalendarTime day400 = calendar(2019, 1, 400);
    CalendarTime february4th2020 = calendar(2020, 2, 4);
    EXPECT_EQ(calendarToTime(day400), calendarToTime(february4th2020));
    EXPECT_EQ(day400, february4th2020);
}

TEST(CalendarToTime, ExtremeFieldsDoNotOverflow)
{
    CalendarTime extreme;
    extreme.seconds = INT32_MAX;
    // The hours alone come to 7730941129200 seconds, so the sums need 64-bit arithmetic.
    extreme.minutes = INT32_MAX;
    extreme.hours = INT32_MAX;
    extreme.dayOfMonth = INT32_MAX;
    // As months this is 178956970 further years and 7 months, which pushes the year past what
    // yearsSince1900 can store.
    extreme.month = INT32_MAX;
    extreme.yearsSince1900 = INT32_MAX;
    // Copied before the call, because calendarToTime may rewrite its argument.
    const CalendarTime given = extreme;
    const int64_t time = calendarToTime(extreme);
    EXPECT_GT(time, 0);
    EXPECT_EQ(extreme, given) << "a year beyond 32 bits leaves the record unchanged";

    CalendarTime negative;
    // INT32_MIN has no positive counterpart in 32 bits, so a borrow that negated a field at that
    // width would overflow.
    negative.seconds = INT32_MIN;
    negative.minutes = INT32_MIN;
    negative.hours = INT32_MIN;
    negative.dayOfMonth = INT32_MIN;
    negative.month = INT32_MIN;
    negative.yearsSince1900 = INT32_MIN;
    // Only the sign is checked; the state of the record afterwards is left open.
    EXPECT_LT(calendarToTime(negative), 0);
}

// ---- Property: against the C++20 <chrono> calendar -----------------------------------------------

std::chrono::sys_seconds chronoTime(int year, int month, int day, int hour, int minute, int second)
{
    using namespace std::chrono;
    // The casts are there because chrono's month and day are built from unsigned values. The date
    // must exist: for 31 April the conversion to sys_days would quietly give 1 May.
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

TEST(CalendarProperty, ParseIsoDateAgreesWithChronoOnRandomDates)
{
    // A fixed seed repeats the generator's sequence on every run, so a failure can be reproduced.
    std::mt19937_64 random(20190930);
    std::uniform_int_distribution<int> years(1900, 9999);
    std::uniform_int_distribution<int> months(1, 12);
    // Drawn up to 31 whatever the month, so that dates such as 30 February turn up and test the
    // refusals.
    std::uniform_int_distribution<int> days(1, 31);
    std::uniform_int_distribution<int> hours(0, 23);
    std::uniform_int_distribution<int> sixty(0, 59);
    int accepted = 0;
    int rejected = 0;
    for (int i = 0; i < 200'000; ++i) {
        const int year = years(random);
        const int month = months(random);
        const int day = days(random);
        const int hour = hours(random);
        const int minute = sixty(random);
        const int second = sixty(random);
        const std::string text = isoText(year, month, day, hour, minute, second);
        const auto result = parseIsoDate(text);

        using namespace std::chrono;
        const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                  std::chrono::day{static_cast<unsigned>(day)}};
        // chrono decides whether the day exists, and the parser has to agree in both directions.
        ASSERT_EQ(result.ok, date.ok()) << text;
        // A missing day has no time to compare, and chronoTime would carry it into the next month.
        if (!date.ok()) {
            ++rejected;
            continue;
        }
        ++accepted;
        const sys_days dayPoint{date};
        ASSERT_EQ(result.time, chronoTime(year, month, day, hour, minute, second).time_since_epoch().count()) << text;
        // c_encoding counts from Sunday as 0 to Saturday as 6, the numbering dayOfWeek is held to.
        ASSERT_EQ(result.calendar.dayOfWeek, static_cast<int>(weekday{dayPoint}.c_encoding())) << text;
        ASSERT_EQ(result.calendar.dayOfYear, (dayPoint - sys_days{std::chrono::year{year} / January / 1}).count())
            << text;
        ASSERT_EQ(result.calendar.yearsSince1900, year - 1900) << text;
        ASSERT_EQ(result.calendar.daylightSaving, 0) << text;
    }
    // Guards against a loop that tested one side only. Of the 372 month and day pairs in a year
    // about 6.8 do not exist, so some 3600 refusals are expected.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0) << "days 29 to 31 that do not exist must have been drawn";
}

TEST(CalendarProperty, CalendarToTimeRoundTripsEveryInstantFrom1900To9999)
{
    using namespace std::chrono;
    const int64_t first = -2208988800; // 1900-01-01T00:00:00Z
    const int64_t last = 253402300799; // 9999-12-31T23:59:59Z
    std::mt19937_64 random(4242);
    std::uniform_int_distribution<int64_t> instants(first, last);
    for (int i = 0; i < 200'000; ++i) {
        // The first two rounds pin the ends of the range, which a random draw among some 255
        // billion instants would hardly ever hit.
        const int64_t time = i == 0 ? first : i == 1 ? last : instants(random);
        const sys_seconds point{seconds{time}};
        // Rounds down rather than toward zero. Time -1 belongs to day -1 with clock 23:59:59;
        // truncation would give day 0 and a negative clock.
        const sys_days dayPoint = floor<days>(point);
        const year_month_day date{dayPoint};
        const hh_mm_ss<seconds> clock{point - dayPoint};
        CalendarTime record =
            calendar(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                     static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(clock.hours().count()),
                     static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
        // These fields are already in range, so the conversion must return the six of them
        // unchanged. They are compared one by one because the flag goes from -1 to 0 and the
        // derived fields are filled in.
        const CalendarTime given = record;
        ASSERT_EQ(calendarToTime(record), time);
        ASSERT_EQ(record.seconds, given.seconds);
        ASSERT_EQ(record.minutes, given.minutes);
        ASSERT_EQ(record.hours, given.hours);
        ASSERT_EQ(record.dayOfMonth, given.dayOfMonth);
        ASSERT_EQ(record.month, given.month);
        ASSERT_EQ(record.yearsSince1900, given.yearsSince1900);
        ASSERT_EQ(record.dayOfWeek, static_cast<int>(weekday{dayPoint}.c_encoding()));
        // And the text form reads back to the same instant.
        const auto parsed = parseIsoDate(
            isoText(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                    static_cast<int>(static_cast<unsigned>(date.day())), record.hours, record.minutes, record.seconds));
        ASSERT_TRUE(parsed.ok);
        ASSERT_EQ(parsed.time, time);
        // The parser must produce the same normalised record as calendarToTime, derived fields
        // included.
        ASSERT_EQ(parsed.calendar, record);
    }
}

TEST(CalendarProperty, CalendarToTimeCarriesLikeChronoArithmetic)
{
    using namespace std::chrono;
    std::mt19937_64 random(1569801600);
    std::uniform_int_distribution<int> yearDraw(0, 200); // years since 1900
    // Reaches well outside 0 to 11 on both sides, so a carry can cross several years.
    std::uniform_int_distribution<int> monthDraw(-30, 40);
    std::uniform_int_distribution<int> dayDraw(-400, 400);
    // 5000 hours are more than 208 days, so the clock fields can also move the date across months
    // and years.
    std::uniform_int_distribution<int> clockDraw(-5000, 5000);
    for (int i = 0; i < 100'000; ++i) {
        CalendarTime record;
        record.yearsSince1900 = yearDraw(random);
        record.month = monthDraw(random);
        record.dayOfMonth = dayDraw(random);
        record.hours = clockDraw(random);
        record.minutes = clockDraw(random);
        record.seconds = clockDraw(random);
        record.daylightSaving = -1;
        // Independent computation: months carry into years, then days, hours, minutes and seconds
        // are added to the first of the month.
        const year_month firstMonth = std::chrono::year{1900 + record.yearsSince1900} / January + months{record.month};
        // Counting from the first of the month gives days below 1 a meaning: day 0 is the last day
        // of the month before.
        const sys_seconds expected = sys_days{firstMonth / 1} + days{record.dayOfMonth - 1} + hours{record.hours} +
                                     minutes{record.minutes} + seconds{record.seconds};
        // The failure message is built after the call has rewritten record, so the drawn values
        // are kept here.
        const CalendarTime given = record;
        ASSERT_EQ(calendarToTime(record), expected.time_since_epoch().count())
            << given.yearsSince1900 << " " << given.month << " " << given.dayOfMonth;
        const sys_days dayPoint = floor<days>(expected);
        const year_month_day date{dayPoint};
        ASSERT_EQ(record.yearsSince1900, static_cast<int>(date.year()) - 1900);
        ASSERT_EQ(record.month, static_cast<int>(static_cast<unsigned>(date.month())) - 1);
        ASSERT_EQ(record.dayOfMonth, static_cast<int>(static_cast<unsigned>(date.day())));
        // The clock fields together must equal the seconds left after taking off whole days, from
        // 0 to 86399.
        ASSERT_EQ(record.hours * 3600 + record.minutes * 60 + record.seconds, (expected - dayPoint).count());
        ASSERT_EQ(record.dayOfWeek, static_cast<int>(weekday{dayPoint}.c_encoding()));
        ASSERT_EQ(record.dayOfYear, (dayPoint - sys_days{date.year() / January / 1}).count());
        ASSERT_EQ(record.daylightSaving, 0);
    }
}

} // namespace
