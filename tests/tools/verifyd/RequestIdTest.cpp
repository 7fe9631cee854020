// A request's id: the client's X-Request-Id when it is short and of the characters every log and
// header can carry unchanged, else 128 random bits the service makes, with the reason it gives.
#include "RequestId.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>
#include <string>

namespace movra::zuv::verifyd {
namespace {

// Passes each row's header value to requestIdFor and checks both parts of the answer: the id, and
// the reason for not taking the given one. A row that is taken must come back unchanged, any other
// must be replaced by 32 lower-case hex digits, four bits each for 128 in all. A missing header
// also leads to a made id, but without a reason. One more test compares two made ids.
struct IdRow {
    const char* name;
    std::optional<std::string> given;
    bool taken;
    const char* refused; // the start of the reason; empty when none
};

void PrintTo(const IdRow& row, std::ostream* out)
{
    *out << row.name;
}

class RequestIdRows : public testing::TestWithParam<IdRow> {};

TEST_P(RequestIdRows, TakesTheGivenIdOrMakesOneSayingWhy)
{
    const IdRow& row = GetParam();
    // An absent header (nullopt) and an empty one are different cases: the first is no fault of
    // the client, the second is refused as "empty". The view points into the row's string, which
    // outlives the call.
    const RequestId chosen = requestIdFor(row.given ? std::optional<std::string_view>(*row.given) : std::nullopt);
    if (row.taken) {
        EXPECT_EQ(chosen.id, *row.given);
    } else {
        EXPECT_TRUE(std::regex_match(chosen.id, std::regex("[0-9a-f]{32}"))) << chosen.id;
    }
    // rfind with position 0 can match only at the very start, so it tests for a prefix. An empty
    // prefix matches every text, so the next line checks separately that a reason is there exactly
    // when the row expects one.
    EXPECT_EQ(chosen.refused.rfind(row.refused, 0), 0u) << chosen.refused;
    EXPECT_EQ(chosen.refused.empty(), std::string(row.refused).empty()) << chosen.refused;
}

// The two rows around MAX_REQUEST_ID_CHARS fix the limit as inclusive: 128 characters are taken,
// 129 refused. The numbers are spelled out in the expected message, so changing the constant means
// changing this row too.
INSTANTIATE_TEST_SUITE_P(Rows, RequestIdRows,
                         testing::Values(IdRow{"None", std::nullopt, false, ""},
                                         IdRow{"Uuid", "5b0f3c1e-8d2a-4f7e-9a61-2c4d8e0b7f13", true, ""},
                                         IdRow{"EveryAllowedCharacter", "AZaz09-_.:/+=", true, ""},
                                         IdRow{"OneCharacter", "x", true, ""},
                                         IdRow{"LongestTaken", std::string(MAX_REQUEST_ID_CHARS, 'a'), true, ""},
                                         IdRow{"OneTooLong", std::string(MAX_REQUEST_ID_CHARS + 1, 'a'), false,
                                               "longer than 128 characters (129)"},
                                         IdRow{"Empty", "", false, "empty"},
                                         IdRow{"Space", "a b", false, "a character other than"},
                                         IdRow{"QuoteMark", "a\"b", false, "a character other than"},
                                         IdRow{"Backslash", "a\\b", false, "a character other than"},
                                         IdRow{"ControlCharacter", "a\x01", false, "a character other than"},
                                         IdRow{"NonAscii", "caf\xc3\xa9", false, "a character other than"}),
                         [](const testing::TestParamInfo<IdRow>& row) { return row.param.name; });

TEST(RequestId, TwoMadeIdsDiffer)
{
    // With 128 random bits, two equal ids are too unlikely to make this test fail by chance.
    EXPECT_NE(requestIdFor(std::nullopt).id, requestIdFor(std::nullopt).id);
}

} // namespace
} // namespace movra::zuv::verifyd
