// ISO 8601 UTC dates: parsing exactly one form, formatting back.
#include "zuv/host/UtcDate.hpp"

#include <gtest/gtest.h>

namespace movra::zuv::host {
namespace {

// The last second of year 9999 parses and formats as a date, while one second more formats as
// plain seconds. 2'147'483'648 is one past the largest 32-bit signed value, so it fails if either
// direction narrows the count. 2000 is a leap year although it is a century, because 400 divides
// it.
TEST(UtcDate, ParsesAndFormatsRoundTrip)
{
    struct Case {
        const char* text;
        int64_t seconds;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:01Z", 1},
        {"2000-02-29T12:34:56Z", 951'827'696},
        {"2026-01-01T00:00:00Z", 1'767'225'600},
        {"2038-01-19T03:14:08Z", 2'147'483'648},
        {"9999-12-31T23:59:59Z", 253'402'300'799},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseUtcDate(c.text), c.seconds) << c.text;
        EXPECT_EQ(formatUtcDate(c.seconds), c.text) << c.text;
    }
}

TEST(UtcDate, RefusesEveryOtherForm)
{
    // 1900 is a century that 400 does not divide, so its 29 February is refused, and so is the
    // leap second 23:59:60. 1969-12-31T23:59:59Z is refused here although formatUtcDate writes
    // that very text for -1.
    for (const char* text :
         {"", "now", "2026-01-01", "2026-01-01T00:00:00", "2026-01-01 00:00:00Z", "2026-01-01T00:00:00+00:00",
          "2026-13-01T00:00:00Z", "2026-00-01T00:00:00Z", "2025-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
          "2026-04-31T00:00:00Z", "2026-01-01T24:00:00Z", "2026-01-01T00:60:00Z", "2026-01-01T23:59:60Z",
          "1969-12-31T23:59:59Z", "+026-01-01T00:00:00Z", "2026-01-01T00:00:00z", "2026-1-01T00:00:00Z"}) {
        EXPECT_FALSE(parseUtcDate(text).has_value()) << text;
    }
}

TEST(UtcDate, FormatsDatesOutsideTheFourDigitYearsAsSeconds)
{
    EXPECT_EQ(formatUtcDate(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatUtcDate(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(formatUtcDate(253'402'300'800), "253402300800 s");
    EXPECT_EQ(formatUtcDate(INT64_MIN), std::to_string(INT64_MIN) + " s");
    EXPECT_EQ(formatUtcDate(INT64_MAX), std::to_string(INT64_MAX) + " s");
}

} // namespace
} // namespace movra::zuv::host
