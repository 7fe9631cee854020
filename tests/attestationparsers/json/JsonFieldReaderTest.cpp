/*
 * Tests reading JSON from parsing, through lookup and typed getters, to compact output.
 * JsonFieldReader::parse accepts text only with an object as root, and a failed parse discards
 * what an earlier one had read. The typed getters take an object and a member name and return an
 * ok flag with a value, which must stay zero or empty on refusal. Values handed out refer to the
 * reader's document, so each test keeps its reader alive while using them. serializeCompact turns
 * a value back into bytes whose exact form is fixed here, down to escapes, number format and
 * member order.
 */
#include "attestationparsers/json/JsonFieldReader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;
using movra::zuv::tolm::parser::json::Bytes;
using movra::zuv::tolm::parser::json::decodeHex;
using movra::zuv::tolm::parser::json::JsonFieldReader;
using movra::zuv::tolm::parser::json::serializeCompact;

// Copies by range, so NUL bytes and bytes above ASCII survive, and a failed comparison prints text
// instead of numbers.
std::string asText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A reader holding {"v": <value>}, for the getter tables.
struct OneMember {
    // The value is inserted as raw JSON, so a string has to bring its own quotes: 5 gives {"v":5},
    // while "5" with its quotes gives {"v":"5"}.
    explicit OneMember(const std::string& valueText)
    {
        const std::string text = "{\"v\":" + valueText + "}";
        // The outcome is stored for the test to check, as GoogleTest's fatal assertions cannot be
        // used in a constructor. The text ends with this constructor, so later reads rely on the
        // reader not pointing into it.
        parsed = reader.parse(text);
    }
    // Refers into reader, so it must not outlive this object.
    const rapidjson::Value& root() const { return reader.getRoot(); }
    JsonFieldReader reader;
    bool parsed = false;
};

// ---- Algorithm 1: parsing ---------------------------------------------------------------------

struct ParseCase {
    const char* name;
    // A std::string, so that the rows with a NUL byte keep what follows it. Parsing ends at the
    // first NUL: after a complete object the rest is ignored, but before the closing brace the
    // object counts as unterminated.
    std::string text;
    bool accepted;
};

// Test names print the case's name, not its bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class JsonParse : public testing::TestWithParam<ParseCase> {};

// The table fixes the limits of what is accepted: comments, trailing commas, NaN and a byte order
// mark are refused, while bytes that are not valid UTF-8 pass. The depth limit is 64 levels
// including the root, so the object with 63 arrays inside is accepted and one more array is
// refused.
TEST_P(JsonParse, AcceptsOnlyStrictJsonWithAnObjectRoot)
{
    JsonFieldReader reader;
    EXPECT_EQ(reader.parse(GetParam().text), GetParam().accepted) << GetParam().text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, JsonParse,
    testing::Values(
        ParseCase{"EmptyText", "", false},
        ParseCase{"OnlyWhitespace", " \n\t\r", false},
        ParseCase{"ArrayRoot", "[]", false},
        ParseCase{"StringRoot", "\"text\"", false},
        ParseCase{"NumberRoot", "5", false},
        ParseCase{"NullRoot", "null", false},
        ParseCase{"EmptyObject", "{}", true},
        ParseCase{"EmptyObjectThenWord", "{} x", false},
        ParseCase{"EmptyObjectThenSecondObject", "{}{}", false},
        ParseCase{"EmptyObjectThenWhitespace", "{} \r\n\t \n", true},
        ParseCase{"WhitespaceBeforeRoot", " \n{\"a\" :\t1 }", true},
        ParseCase{"TrailingCommaInObject", "{\"a\":1,}", false},
        ParseCase{"TrailingCommaInArray", "{\"a\":[1,]}", false},
        ParseCase{"BlockComment", "{/* c */}", false},
        ParseCase{"LineComment", "// c\n{}", false},
        ParseCase{"NaN", "{\"a\":NaN}", false},
        ParseCase{"Infinity", "{\"a\":Infinity}", false},
        ParseCase{"NegativeInfinity", "{\"a\":-Infinity}", false},
        ParseCase{"NumberTooBig", "{\"a\":1e400}", false},
        ParseCase{"SingleQuotes", "{'a':1}", false},
        ParseCase{"UnquotedName", "{a:1}", false},
        ParseCase{"LeadingZero", "{\"a\":01}", false},
        ParseCase{"FormFeedIsNotWhitespace", "{}\f", false},
        ParseCase{"ByteOrderMark", "\xEF\xBB\xBF{}", false},
        ParseCase{"UnterminatedObject", "{\"a\":1", false},
        ParseCase{"UnterminatedString", "{\"a\":\"x}", false},
        ParseCase{"RawControlCharacterInString", "{\"a\":\"x\ny\"}", false},
        ParseCase{"InvalidUtf8IsNotValidated", "{\"a\":\"\xFF\xFE\"}", true},
        ParseCase{"TextEndsAtFirstNul", "{\"a\":1}\0garbage"s, true},
        ParseCase{"NulInsideObject", "{\"a\":1\0}"s, false},
        ParseCase{"NestedAtTheDepthLimit", "{\"a\":" + std::string(63, '[') + std::string(63, ']') + "}", true},
        ParseCase{"NestedBeyondTheDepthLimit", "{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}", false}),
    [](const testing::TestParamInfo<ParseCase>& testParam) { return std::string(testParam.param.name); });
// clang-format on

TEST(JsonParse, DeeplyNestedTextFailsWithoutExhaustingTheStack)
{
    // Deep enough that a parser using one stack frame per level would crash before it could report
    // anything.
    const size_t depth = 1'000'000;
    JsonFieldReader reader;
    // The brackets balance, so nothing but the depth can cause this refusal.
    EXPECT_FALSE(reader.parse("{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}"));
    // This one is wrong from the second character on, because a member name must follow an opening
    // brace.
    EXPECT_FALSE(reader.parse(std::string(depth, '{')));
}

TEST(JsonParse, AFailedParseLeavesNothingToRead)
{
    JsonFieldReader reader;
    ASSERT_TRUE(reader.parse("{\"a\":1}"));
    ASSERT_NE(reader.getField("a"), nullptr);
    // Well-formed JSON, refused only for its array root. The array must not stay behind as the
    // root, nor may the object from the first parse.
    EXPECT_FALSE(reader.parse("[1]"));
    EXPECT_EQ(reader.getField("a"), nullptr);
    EXPECT_TRUE(reader.getRoot().IsNull());
}

TEST(JsonParse, NothingIsReadableBeforeAParse)
{
    // No parse has run, so the lookup has to cope with a reader that holds no object.
    JsonFieldReader reader;
    EXPECT_EQ(reader.getField("a"), nullptr);
}

// ---- Algorithm 2: finding a member ----------------------------------------------------------------

TEST(JsonGetField, FindsRootMembersByExactName)
{
    JsonFieldReader reader;
    ASSERT_TRUE(reader.parse(R"({"ab":1,"a":2,"A":3,"a\u0000b":4})"));
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(reader.getField("a"), nullptr);
    EXPECT_EQ(reader.getField("a")->GetInt(), 2);
    EXPECT_EQ(reader.getField("A")->GetInt(), 3);
    EXPECT_EQ(reader.getField("ab")->GetInt(), 1);
    // The s suffix keeps all three characters. A lookup that stopped at the NUL would find "a" and
    // give 2.
    EXPECT_EQ(reader.getField("a\0b"s)->GetInt(), 4);
    EXPECT_EQ(reader.getField("b"), nullptr);
    EXPECT_EQ(reader.getField(""), nullptr);
}

TEST(JsonGetField, ADuplicatedNameIsReadFromItsFirstOccurrenceAndBothAreSerialised)
{
    JsonFieldReader reader;
    ASSERT_TRUE(reader.parse(R"({"v":1,"x":true,"v":2})"));
    // A getter sees 1 while the serialised bytes still carry both members, so the two views of one
    // document can differ.
    EXPECT_EQ(JsonFieldReader::getUintField(reader.getRoot(), "v").value, 1u);
    EXPECT_EQ(asText(serializeCompact(reader.getRoot())), R"({"v":1,"x":true,"v":2})");
}

TEST(JsonGetField, GettersOnValuesThatAreNotObjectsFailWithoutStopping)
{
    JsonFieldReader reader;
    // Each value could tempt a careless lookup: the array holds an object with the member, and the
    // string is the name itself.
    ASSERT_TRUE(reader.parse(R"({"array":[{"v":1}],"string":"v","number":1,"null":null})"));
    for (const char* name : {"array", "string", "number", "null"}) {
        // All four names are in the text above, so the pointer is not null.
        const rapidjson::Value& notObject = *reader.getField(name);
        // RapidJSON's own FindMember asserts that it is called on an object, so the type has to be
        // checked before the lookup. The getters below must report the same failure through their
        // ok flag.
        EXPECT_EQ(JsonFieldReader::findMember(notObject, "v"), nullptr) << name;
        EXPECT_FALSE(JsonFieldReader::getUintField(notObject, "v").ok) << name;
        EXPECT_FALSE(JsonFieldReader::getIntField(notObject, "v").ok) << name;
        EXPECT_FALSE(JsonFieldReader::getStringField(notObject, "v").ok) << name;
        EXPECT_FALSE(JsonFieldReader::getHexBytesField(notObject, "v", 2).ok) << name;
        EXPECT_FALSE(JsonFieldReader::isDateField(notObject, "v")) << name;
        EXPECT_FALSE(JsonFieldReader::getDateField(notObject, "v").ok) << name;
        EXPECT_FALSE(JsonFieldReader::getCalendarDateField(notObject, "v").ok) << name;
        EXPECT_FALSE(JsonFieldReader::getStringListField(notObject, "v").ok) << name;
    }
}

// ---- Algorithm 3: numbers -------------------------------------------------------------------------

struct NumberCase {
    const char* name;
    // Raw JSON, so the String row includes its quotes.
    const char* valueText;
    // Each type has its own verdict, because the two ranges share only 0 to 2147483647: 2147483648
    // is fine as unsigned and too big as signed, and -1 is the reverse.
    bool uintOk;
    uint32_t uintValue;
    bool intOk;
    int32_t intValue;
};

// Test names print the case's name, not its bytes.
void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class JsonNumbers : public testing::TestWithParam<NumberCase> {};

// The way a number is written decides, not only its value: 5 is an integer, while 5.0 and 5e0 are
// refused although they equal it. A number too long for 64 bits is refused by both getters and not
// cut down.
TEST_P(JsonNumbers, IntegersAreThoseWrittenWithoutFractionOrExponentInRange)
{
    const NumberCase& c = GetParam();
    OneMember document(c.valueText);
    // Without this check a malformed row would leave a null root, and the rows that expect refusal
    // would pass for the wrong reason.
    ASSERT_TRUE(document.parsed);
    const auto asUint = JsonFieldReader::getUintField(document.root(), "v");
    const auto asInt = JsonFieldReader::getIntField(document.root(), "v");
    EXPECT_EQ(asUint.ok, c.uintOk);
    EXPECT_EQ(asUint.value, c.uintValue) << "the value is 0 unless accepted";
    EXPECT_EQ(asInt.ok, c.intOk);
    EXPECT_EQ(asInt.value, c.intValue) << "the value is 0 unless accepted";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, JsonNumbers,
    testing::Values(
        NumberCase{"Five", "5", true, 5, true, 5},
        NumberCase{"Zero", "0", true, 0, true, 0},
        NumberCase{"NegativeZeroIsZero", "-0", true, 0, true, 0},
        NumberCase{"MinusOne", "-1", false, 0, true, -1},
        NumberCase{"Uint32Max", "4294967295", true, 4294967295u, false, 0},
        NumberCase{"Uint32MaxPlusOne", "4294967296", false, 0, false, 0},
        NumberCase{"Int32Max", "2147483647", true, 2147483647u, true, 2147483647},
        NumberCase{"Int32MaxPlusOne", "2147483648", true, 2147483648u, false, 0},
        NumberCase{"Int32Min", "-2147483648", false, 0, true, -2147483647 - 1},
        NumberCase{"Int32MinMinusOne", "-2147483649", false, 0, false, 0},
        NumberCase{"Huge", "123456789012345678901234567890", false, 0, false, 0},
        NumberCase{"WithFraction", "5.0", false, 0, false, 0},
        NumberCase{"WithExponent", "5e0", false, 0, false, 0},
        NumberCase{"ThousandAsExponent", "1e3", false, 0, false, 0},
        NumberCase{"NegativeWithFraction", "-1.0", false, 0, false, 0},
        NumberCase{"String", "\"5\"", false, 0, false, 0},
        NumberCase{"True", "true", false, 0, false, 0},
        NumberCase{"Null", "null", false, 0, false, 0},
        NumberCase{"Array", "[5]", false, 0, false, 0},
        NumberCase{"Object", "{\"v\":5}", false, 0, false, 0}),
    [](const testing::TestParamInfo<NumberCase>& testParam) { return std::string(testParam.param.name); });
// clang-format on

TEST(JsonNumbers, MissingMemberFails)
{
    // One name is absent and the other differs only in case; both count as missing.
    OneMember document("5");
    EXPECT_FALSE(JsonFieldReader::getUintField(document.root(), "w").ok);
    EXPECT_FALSE(JsonFieldReader::getIntField(document.root(), "V").ok);
}

// ---- Strings and string lists ---------------------------------------------------------------------

TEST(JsonStrings, StringFieldGivesTheDecodedCharacters)
{
    // A raw C++ string, so the escapes reach the JSON parser and are decoded there.
    OneMember document(R"("a\/b\"\\\u00e9\u0000z")");
    const auto field = JsonFieldReader::getStringField(document.root(), "v");
    ASSERT_TRUE(field.ok);
    EXPECT_EQ(field.value, "a/b\"\\\xC3\xA9\0z"s);
}

TEST(JsonStrings, StringFieldRefusesOtherTypesAndMissingMembers)
{
    // A number is not turned into text, and an array holding one string is not unwrapped.
    for (const char* value : {"5", "null", "true", "[\"a\"]", "{}"}) {
        OneMember document(value);
        const auto field = JsonFieldReader::getStringField(document.root(), "v");
        EXPECT_FALSE(field.ok) << value;
        EXPECT_TRUE(field.value.empty()) << value;
    }
    OneMember document("\"x\"");
    EXPECT_FALSE(JsonFieldReader::getStringField(document.root(), "w").ok);
}

TEST(JsonStringList, GivesTheElementsInArrayOrder)
{
    // The last element is empty and must still be counted, so the list has three entries.
    OneMember document(R"(["ZUV-SA-00079","ZUV-SA-00076",""])");
    const auto list = JsonFieldReader::getStringListField(document.root(), "v");
    ASSERT_TRUE(list.ok);
    EXPECT_EQ(list.value, (std::vector<std::string>{"ZUV-SA-00079", "ZUV-SA-00076", ""}));
}

TEST(JsonStringList, EmptyArrayGivesEmptyList)
{
    OneMember document("[]");
    const auto list = JsonFieldReader::getStringListField(document.root(), "v");
    // An empty list also comes with a failure, so ok is what tells an empty array from a wrong
    // type.
    EXPECT_TRUE(list.ok);
    EXPECT_TRUE(list.value.empty());
}

TEST(JsonStringList, AnElementThatIsNotAStringFails)
{
    // The bad element stands first in some rows and last in others. With ["a",5] the "a" has
    // already been seen when the 5 is met, and it must not be left in the result.
    for (const char* value : {R"(["a",5])", R"([null])", R"(["a",{"b":"c"}])", R"([["a"]])", R"([true,"a"])"}) {
        OneMember document(value);
        ASSERT_TRUE(document.parsed) << value;
        const auto list = JsonFieldReader::getStringListField(document.root(), "v");
        EXPECT_FALSE(list.ok) << value;
        EXPECT_TRUE(list.value.empty()) << value;
    }
}

TEST(JsonStringList, AValueThatIsNotAnArrayFails)
{
    // A single string is not taken as a list of one.
    for (const char* value : {R"("a")", R"({"a":"b"})", "5", "null"}) {
        OneMember document(value);
        EXPECT_FALSE(JsonFieldReader::getStringListField(document.root(), "v").ok) << value;
    }
}

// ---- Hexadecimal fields and decodeHex ---------------------------------------------------------------

TEST(JsonHexBytes, DecodesStringOfExactLength)
{
    OneMember document(R"("00906EA10000")");
    // The length counts characters, not bytes: 12 digits decode to 6 bytes.
    const auto bytes = JsonFieldReader::getHexBytesField(document.root(), "v", 12);
    ASSERT_TRUE(bytes.ok);
    EXPECT_EQ(bytes.value, (Bytes{0x00, 0x90, 0x6E, 0xA1, 0x00, 0x00}));
}

TEST(JsonHexBytes, AcceptsLowerAndMixedCase)
{
    OneMember document(R"("00906ea1aBcD")");
    const auto bytes = JsonFieldReader::getHexBytesField(document.root(), "v", 12);
    ASSERT_TRUE(bytes.ok);
    EXPECT_EQ(bytes.value, (Bytes{0x00, 0x90, 0x6E, 0xA1, 0xAB, 0xCD}));
}

TEST(JsonHexBytes, RefusesWrongLengthDigitsAndTypes)
{
    const struct {
        const char* value;
        // Chosen for each row so that a single rule does the refusing. The texts with the letter
        // g, the space and the 0x prefix are exactly 12 characters long, which leaves the digit
        // check to stop them.
        size_t length;
    } cases[] = {
        {R"("00906EA1000")", 12},   // 11 characters
        {R"("00906EA100000")", 12}, // 13 characters
        {R"("00906EA1000g")", 12},  // a character that is no hexadecimal digit
        {R"("00906EA1 000")", 12},  // a space
        {R"("0x906EA10000")", 12},  // a prefix
        {R"("00906EA1000")", 11},   // an odd length is refused: it could not be decoded
        {"906", 3},                 // a number
        {"null", 4},
        {R"(["00"])", 2},
    };
    for (const auto& c : cases) {
        OneMember document(c.value);
        const auto bytes = JsonFieldReader::getHexBytesField(document.root(), "v", c.length);
        EXPECT_FALSE(bytes.ok) << c.value;
        EXPECT_TRUE(bytes.value.empty()) << c.value;
    }
}

TEST(DecodeHex, DecodesPairsHighDigitFirst)
{
    // The first digit of a pair is the high half: 0 and a give 0x0A, F and f give 0xFF.
    EXPECT_EQ(decodeHex("0aFf"), (Bytes{0x0A, 0xFF}));
    // Covers every digit in both cases; 22 characters make 11 bytes.
    EXPECT_EQ(decodeHex("0123456789abcdefABCDEF"),
              (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}));
}

TEST(DecodeHex, FaultsGiveTheEmptyByteString)
{
    // An odd count leaves a digit without a partner, so nothing is decoded, not even the complete
    // pair "ab".
    EXPECT_TRUE(decodeHex("abc").empty());
    EXPECT_TRUE(decodeHex("zz").empty());
    // Empty input gives the same result as a fault, so a caller who must tell them apart has to
    // check the input.
    EXPECT_TRUE(decodeHex("").empty());
    EXPECT_TRUE(decodeHex("0g").empty());
    // Splits into "00" and " 0". A conversion such as strtol would skip the space and accept the
    // second pair.
    EXPECT_TRUE(decodeHex("00 0").empty());
    // The first pair is good, but its byte must be dropped when the second one fails.
    EXPECT_TRUE(decodeHex("000x").empty());
    // The s suffix makes this two NUL characters; without it the text would be empty and repeat an
    // earlier check.
    EXPECT_TRUE(decodeHex("\0\0"s).empty());
}

// ---- Date fields ------------------------------------------------------------------------------------

TEST(JsonDates, DateGettersReadAnIsoDateString)
{
    OneMember document(R"("2019-09-30T00:00:00Z")");
    EXPECT_TRUE(JsonFieldReader::isDateField(document.root(), "v"));
    const auto time = JsonFieldReader::getDateField(document.root(), "v");
    ASSERT_TRUE(time.ok);
    // 18169 days of 86400 seconds.
    EXPECT_EQ(time.value, 1569801600);
    const auto calendar = JsonFieldReader::getCalendarDateField(document.root(), "v");
    ASSERT_TRUE(calendar.ok);
    EXPECT_EQ(calendar.value.yearsSince1900, 119);
    EXPECT_EQ(calendar.value.month, 8);
    EXPECT_EQ(calendar.value.dayOfMonth, 30);
    // Weekdays count from Sunday as 0, so this is a Monday.
    EXPECT_EQ(calendar.value.dayOfWeek, 1);
    // January to August have 243 days in 2019, and 29 days of September come before the 30th.
    EXPECT_EQ(calendar.value.dayOfYear, 272);
    EXPECT_EQ(calendar.value.daylightSaving, 0);
}

TEST(JsonDates, DateGettersRefuseOtherValues)
{
    // The values are a day that does not exist, a date without a time, a bare number of seconds,
    // null, and a good date wrapped in an array. The number is refused although it is the very
    // time that the date string above stands for.
    for (const char* value :
         {R"("2019-02-29T00:00:00Z")", R"("2019-09-30")", "1569801600", "null", R"(["2019-09-30T00:00:00Z"])"}) {
        OneMember document(value);
        EXPECT_FALSE(JsonFieldReader::isDateField(document.root(), "v")) << value;
        const auto time = JsonFieldReader::getDateField(document.root(), "v");
        EXPECT_FALSE(time.ok) << value;
        EXPECT_EQ(time.value, 0) << value;
        const auto calendar = JsonFieldReader::getCalendarDateField(document.root(), "v");
        EXPECT_FALSE(calendar.ok) << value;
        EXPECT_EQ(calendar.value, movra::zuv::tolm::parser::json::CalendarTime{}) << value;
    }
    OneMember document(R"("2019-09-30T00:00:00Z")");
    EXPECT_FALSE(JsonFieldReader::isDateField(document.root(), "w"));
}

// ---- Algorithm 7: compact serialisation -------------------------------------------------------------

std::string compactOfMember(const std::string& text, const char* member)
{
    JsonFieldReader reader;
    // Not fatal, because GoogleTest's fatal assertions need a function returning void. After a
    // failed parse the lookup gives null and the helper returns an empty string.
    EXPECT_TRUE(reader.parse(text)) << text;
    const rapidjson::Value* value = reader.getField(member);
    EXPECT_NE(value, nullptr);
    // The check above records a null pointer but does not stop, so it has to be tested again
    // before the dereference. The result is a copy and outlives the local reader.
    return value == nullptr ? std::string() : asText(serializeCompact(*value));
}

TEST(SerializeCompact, RemovesWhitespaceAndResolvesTheEscapedSolidus)
{
    // Mixes spaces, tabs and both kinds of line end between tokens. Only the value of body is
    // written, so the outer braces and the name do not appear in the result.
    const std::string text = "{\"body\" : {\n  \"url\" : \"https:\\/\\/example\\/x\",\r\n\t\"list\" : [ 1 , 2 ,\n 3 ],"
                             "\n  \"empty\" : { },  \"none\" : [ ] }\n}";
    EXPECT_EQ(compactOfMember(text, "body"), R"({"url":"https://example/x","list":[1,2,3],"empty":{},"none":[]})");
}

TEST(SerializeCompact, WritesTheRootWhenGivenTheRoot)
{
    JsonFieldReader reader;
    ASSERT_TRUE(reader.parse(" { \"a\" : [ true , false , null ] } "));
    EXPECT_EQ(asText(serializeCompact(reader.getRoot())), R"({"a":[true,false,null]})");
}

TEST(SerializeCompact, EscapesOnlyQuotationMarkReverseSolidusAndControlCharacters)
{
    const std::string text =
        R"({"s":"q\" b\\ s\/ \b\f\n\r\t \u0000\u0001\u000b\u001f\u0020 \u007f \u00e9 é \ud83d\ude00 \u2028"})";
    const std::string expected =
        "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0000\\u0001\\u000B\\u001F  \x7F \xC3\xA9 \xC3\xA9 "
        "\xF0\x9F\x98\x80 \xE2\x80\xA8\"";
    EXPECT_EQ(compactOfMember(text, "s"), expected);
}

TEST(SerializeCompact, WritesBytesAboveAsciiUnchangedEvenWhenNotValidUtf8)
{
    // FF occurs nowhere in UTF-8, and C3 announces a second byte that never comes. The quote after
    // it must still end the string and not be swallowed as that byte.
    EXPECT_EQ(compactOfMember("{\"s\":\"\xFF\xC3\"}", "s"), "\"\xFF\xC3\"");
}

TEST(SerializeCompact, EscapesMemberNamesLikeStrings)
{
    // The solidus loses its escape in a name as well, while the quote and the line feed keep
    // theirs.
    EXPECT_EQ(compactOfMember(R"({"o":{"a\/\"\n":1}})", "o"), R"({"a/\"\n":1})");
}

TEST(SerializeCompact, WritesNumbersInTheWritersForm)
{
    // Integers in plain decimal; every other number in the writer's shortest form of the double
    // that RapidJSON's default (not full-precision) parse produced. Signatures depend on these bytes.
    const std::string text = "{\"n\":[5, -1, 0, -0, 4294967296, -9223372036854775808, 18446744073709551615,"
                             " 5.0, 5e0, 1e3, 100e-2, 0.1, -2.5, 1.5e300, 1E-7, -0.0, 0.30000000000000004,"
                             " 18446744073709551616]}";
    // The integer -0 becomes 0, but the double -0.0 keeps its sign. 100e-2 is written as 1.0 and
    // 1e3 as 1000.0, so an exponent in the input need not survive. The last input is one above the
    // largest unsigned 64-bit integer, so it is read as a double and loses its final digits.
    EXPECT_EQ(compactOfMember(text, "n"), "[5,-1,0,0,4294967296,-9223372036854775808,18446744073709551615,"
                                          "5.0,5.0,1000.0,1.0,0.1,-2.5,1.5e300,1e-7,-0.0,0.30000000000000007,"
                                          "18446744073709553000.0]");
}

TEST(SerializeCompact, KeepsMemberOrderAndRepeatedNames)
{
    // Sorting the names or merging the two z members would change the bytes, in the outer object
    // as well as in the nested one.
    EXPECT_EQ(compactOfMember(R"({"o":{"z":1,"a":2,"z":3,"m":{"b":1,"a":2}}})", "o"),
              R"({"z":1,"a":2,"z":3,"m":{"b":1,"a":2}})");
}

TEST(SerializeCompact, SerialisesTheDeepestAcceptedNesting)
{
    // With the enclosing object these 63 arrays reach the limit of 64 levels, so whatever parse
    // accepts can also be written out again.
    const std::string nested = std::string(63, '[') + std::string(63, ']');
    EXPECT_EQ(compactOfMember("{\"a\": " + nested + "}", "a"), nested);
}

} // namespace
