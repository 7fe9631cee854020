// Choosing an answer's media type from the Accept header: qualities, wildcards, and what is malformed.
#include "AcceptHeader.h"

#include <gtest/gtest.h>

#include <string>

namespace movra::zuv::verifyd {
namespace {

// The order is a preference: on equal qualities, or without a header, the first entry is taken.
// Swapping the two would change the answer expected in several rows.
constexpr std::string_view OFFERED[] = {"application/json", "application/eat+jwt"};

struct AcceptCase {
    const char* name;
    std::string accept;
    std::string chosen; // the type chosen, "none", or the start of the problem
};

// GoogleTest finds this function through the namespace of AcceptCase and uses it when it describes
// a parameter, so it must stay in the same namespace as the type.
void PrintTo(const AcceptCase& row, std::ostream* out)
{
    *out << row.name;
}

class AcceptChoice : public testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptChoice, FollowsTheQualitiesAndTheMostSpecificRange)
{
    const MediaTypeChoice choice = chooseMediaType(GetParam().accept, OFFERED);
    // A problem is looked at before the choice, and the choice is an index into OFFERED, valid
    // only for the list passed above.
    const std::string found = !choice.problem.empty() ? choice.problem
                              : choice.chosen         ? std::string(OFFERED[*choice.chosen])
                                                      : "none";
    // Rows that expect a malformed header are recognised by this prefix. They give just the start
    // of the problem, and no type may be chosen along with it.
    if (GetParam().chosen.starts_with("Accept: ")) {
        EXPECT_TRUE(found.starts_with(GetParam().chosen)) << found;
        EXPECT_FALSE(choice.chosen.has_value());
    } else {
        EXPECT_EQ(found, GetParam().chosen);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AcceptChoice,
    testing::Values(
        AcceptCase{"NoHeaderTakesTheFirstOffered", "", "application/json"},
        AcceptCase{"OnlyEmptyElements", " , ,", "application/json"},
        AcceptCase{"TheTokenByName", "application/eat+jwt", "application/eat+jwt"},
        AcceptCase{"CaseAndSpacesDoNotMatter", "  Application/EAT+JWT ;  Q=1 ", "application/eat+jwt"},
        AcceptCase{"QualityZeroExcludes", "application/eat+jwt;q=0, application/json", "application/json"},
        AcceptCase{"TheHigherQualityWins", "application/json;q=0.4, application/eat+jwt;q=0.5", "application/eat+jwt"},
        AcceptCase{"AThousandthDecides", "application/json;q=0.501, application/eat+jwt;q=0.5", "application/json"},
        AcceptCase{"EqualQualitiesTakeTheFirstOffered", "application/eat+jwt, application/json", "application/json"},
        AcceptCase{"TheNamedTypeBeatsAWildcardOfTheSameQuality", "*/*, application/eat+jwt", "application/eat+jwt"},
        AcceptCase{"TheMostSpecificRangeGivesTheQuality", "application/*;q=0.9, application/json;q=0.1",
                   "application/eat+jwt"},
        AcceptCase{"AnyTypeExceptOne", "*/*, application/json;q=0", "application/eat+jwt"},
        AcceptCase{"OtherParametersAreNotCompared", "application/json; charset=\"utf-8, or so\"; q=0.8",
                   "application/json"},
        AcceptCase{"NothingOfferedIsAcceptable", "text/html, image/*", "none"},
        AcceptCase{"EveryRangeExcluded", "*/*;q=0", "none"},
        AcceptCase{"QualityAboveOne", "application/json;q=1.5", "Accept: the quality q=1.5"},
        AcceptCase{"QualityWithFourDecimals", "application/json;q=0.1234", "Accept: the quality q=0.1234"},
        AcceptCase{"QualityNotANumber", "application/json;q=high", "Accept: the quality q=high"},
        AcceptCase{"NotAMediaRange", "json", "Accept: 'json' is not a media range"},
        AcceptCase{"AWildcardTypeWithASubtype", "*/json", "Accept: '*/json' is not a media range"},
        AcceptCase{"AParameterWithoutValue", "application/json;q", "Accept: 'q' of 'application/json'"},
        AcceptCase{"AnUnclosedQuote", "application/json;x=\"a, */*", "Accept: a quoted string is not closed"}),
    [](const testing::TestParamInfo<AcceptCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace movra::zuv::verifyd
