// The one reader of JSON inputs outside the enclave: bounded nesting, exactly one value, and member
// names that may be refused when they repeat, each refusal saying where.
#include "zuv/host/JsonInput.hpp"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <optional>

namespace movra::zuv::verifytest {
namespace {

using namespace std::string_literals;
using host::JsonInputProblem;
using host::MAX_JSON_NESTING_DEPTH;
using host::RepeatedMembers;
using Kind = JsonInputProblem::Kind;

// depth arrays inside the member "a" of the root object, which is depth 1.
std::string nestedArrays(size_t depth)
{
    // The object takes one level, so depth 3 gives {"a":[[]]}. The depth must be at least 1, since
    // 0 - 1 wraps to a huge unsigned count.
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

struct InputCase {
    // Also the suffix of the generated test name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    // A std::string and not a C string, because some rows hold a NUL in the middle; their literals
    // carry the s suffix, without which the text would end at that NUL.
    std::string text;
    RepeatedMembers repeated;
    std::optional<Kind> refused; // nothing: parsed
    size_t offset = 0;           // the bracket that opens one level too many, the end of a repeated name
    // The path to the repeated name, with array elements by index, as in "a.b[1].c"; rootMember is
    // its first step, here "a". Both stay empty in rows refused for another reason, and the test
    // checks that too.
    std::string member = {};
    std::string rootMember = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InputCase. Without it a failure would print the raw bytes of the row.
void PrintTo(const InputCase& row, std::ostream* out)
{
    *out << row.name;
}

class JsonInput : public ::testing::TestWithParam<InputCase> {};

// A row without a refusal must parse; any other row must match in kind, offset and both member
// names.
TEST_P(JsonInput, ParsesOrSaysWhyAndWhere)
{
    const InputCase& row = GetParam();
    rapidjson::Document document;
    // The document starts with a value of its own, so the checks below can tell a replaced
    // document from one that was left alone.
    document.Parse("{\"earlier\":true}");
    const auto problem = host::parseJsonInput(row.text, document, row.repeated);
    if (!row.refused) {
        ASSERT_FALSE(problem.has_value()) << problem->describe("the input");
        EXPECT_FALSE(document.IsNull());
        // IsObject comes first because HasMember may be called on an object only, and the row with
        // the root 7 reaches this line too.
        EXPECT_FALSE(document.IsObject() && document.HasMember("earlier"));
        return;
    }
    // This has to stop the test, as the lines below dereference the problem.
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->kind, *row.refused) << problem->describe("the input");
    EXPECT_EQ(problem->offset, row.offset) << problem->describe("the input");
    EXPECT_EQ(problem->member, row.member);
    EXPECT_EQ(problem->rootMember, row.rootMember);
    EXPECT_TRUE(document.IsNull()) << "nothing of a refused input or of the earlier value is left";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, JsonInput, ::testing::Values(
    InputCase{"AtTheDepthLimit", nestedArrays(MAX_JSON_NESTING_DEPTH), RepeatedMembers::Refused, std::nullopt},
    InputCase{"OneLevelTooDeep", nestedArrays(MAX_JSON_NESTING_DEPTH + 1), RepeatedMembers::Allowed,
              Kind::TooDeep, 4 + MAX_JSON_NESTING_DEPTH},
    InputCase{"TwoHundredThousandLevelsOfArrays",
              "{\"quote\":\"AAAA\",\"policy\":" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
              RepeatedMembers::Refused, Kind::TooDeep, 24 + MAX_JSON_NESTING_DEPTH},
    InputCase{"ThreeHundredThousandUnclosedObjects", [] {
                  // Each round adds five characters and one level, so with a limit of 64 the
                  // object at level 65 opens at offset 5 * 64 = 320. The expected refusal is for
                  // depth, not for the closing brackets that never come.
                  std::string text;
                  for (int i = 0; i < 300'000; ++i) {
                      text += "{\"a\":";
                  }
                  return text;
              }(), RepeatedMembers::Allowed, Kind::TooDeep, 5 * MAX_JSON_NESTING_DEPTH},
    InputCase{"RepeatedMemberAllowed", R"({"a":1,"a":2})", RepeatedMembers::Allowed, std::nullopt},
    InputCase{"RepeatedMemberAtTheRoot", R"({"policy":{"minIsvSvn":9},"policy":{}})", RepeatedMembers::Refused,
              Kind::RepeatedMember, 34, "policy", "policy"},
    InputCase{"RepeatedMemberInAnArrayElement", R"({"a":{"b":[{},{"c":1,"c":2}]}})", RepeatedMembers::Refused,
              Kind::RepeatedMember, 24, "a.b[1].c", "a"},
    InputCase{"SameNameInSiblingObjects", R"({"a":{"c":1},"b":{"c":1},"d":[{"c":1},{"c":2}]})",
              RepeatedMembers::Refused, std::nullopt},
    InputCase{"SecondValue", "{} {}", RepeatedMembers::Allowed, Kind::TrailingBytes, 3},
    InputCase{"NulAfterTheValue", "{\"a\":1}\0garbage"s, RepeatedMembers::Allowed, Kind::TrailingBytes, 7},
    InputCase{"WhiteSpaceAround", " \t{\"a\":1}\r\n ", RepeatedMembers::Refused, std::nullopt},
    InputCase{"ByteOrderMark", "\xEF\xBB\xBF{}", RepeatedMembers::Refused, std::nullopt},
    InputCase{"ScalarRoot", "7", RepeatedMembers::Refused, std::nullopt},
    InputCase{"Empty", "", RepeatedMembers::Allowed, Kind::NotJson, 0},
    InputCase{"CutShort", R"({"a":)", RepeatedMembers::Allowed, Kind::NotJson, 5},
    InputCase{"NulInsideTheValue", "{\"a\":1\0}"s, RepeatedMembers::Allowed, Kind::NotJson, 6},
    InputCase{"TrailingComma", R"({"a":1,})", RepeatedMembers::Allowed, Kind::NotJson, 7}),
    [](const ::testing::TestParamInfo<InputCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST(JsonInputProblem, DescribesTheInputByItsName)
{
    // Accepted text gives "parsed", so an input that should have been refused fails the comparison
    // instead of dereferencing an empty optional.
    const auto describe = [](const std::string& text) {
        rapidjson::Document document;
        const auto problem = host::parseJsonInput(text, document, RepeatedMembers::Refused);
        return problem ? problem->describe("the body") : std::string("parsed");
    };
    EXPECT_EQ(describe(R"({"a":)"), "the body is not JSON: Invalid value. at offset 5");
    // The first array opens at offset 5 as level 2, so level 65 opens at 5 + 63 = 68.
    EXPECT_EQ(describe(nestedArrays(200)), "the body nests objects and arrays deeper than 64 levels at offset 68");
    // The second "a" with its quotes takes offsets 7 to 9, and the offset reported is the one just
    // after it.
    EXPECT_EQ(describe(R"({"a":1,"a":2})"), "the body holds member \"a\" twice at offset 10");
    EXPECT_EQ(describe("{}x"), "the body goes on after its JSON value at offset 2");
}

} // namespace
} // namespace movra::zuv::verifytest
