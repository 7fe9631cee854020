/*
 * Compares three ways of turning an ASN1 time into text: formatAsn1Time, which may decline,
 * ASN1_TIME_print, and the reader's printTime, which must match OpenSSL whether or not the
 * formatter declines. A table fixes the expected texts for chosen times, and a seeded generator
 * then feeds thousands of valid, unusual and damaged ones through the same helpers. The rule under
 * test is that the formatter either gives exactly OpenSSL's text or nothing, and that it declines
 * a time OpenSSL can print only when that time is not in the plain form.
 */
#include "attestationlibrary/src/pckparser/Asn1TimeText.h"
#include "attestationlibrary/src/pckparser/OpensslReading.h"
#include "opensslhelpers/OpensslTypes.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace {

using movra::zuv::kivo::pckparser::formatAsn1Time;
namespace openssl = movra::zuv::openssl;
namespace reading = movra::zuv::kivo::pckparser::reading;

constexpr int UTC = V_ASN1_UTCTIME;
constexpr int GENERALIZED = V_ASN1_GENERALIZEDTIME;

// Sets type and content without checking that they form a time, which is what lets malformed texts
// and even an octet string reach the printing functions. Returns null when allocation or copying
// fails, so callers assert on the result before using it.
openssl::Asn1TimePtr makeTime(int type, const std::string& content)
{
    openssl::Asn1TimePtr time(ASN1_STRING_type_new(type));
    // The length is passed explicitly, so a zero byte inside generated content is kept rather than
    // ending the text.
    if (!time || ASN1_STRING_set(time.get(), content.data(), static_cast<int>(content.size())) != 1) {
        return nullptr;
    }
    return time;
}

// What ASN1_TIME_print writes for the time, or nothing when it reports a failure.
std::optional<std::string> opensslPrint(const ASN1_TIME& time)
{
    const openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    // On failure the buffer is ignored, since OpenSSL may have written a message there that is not
    // a time.
    if (!bio || ASN1_TIME_print(bio.get(), &time) != 1) {
        return std::nullopt;
    }
    char* data = nullptr;
    // data points into the memory BIO and has no terminating zero. The string is therefore built
    // from the length, while bio is still alive.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// Uses a new scratch BIO for each call, so no text from an earlier time can mix in. A time that
// OpenSSL rejects comes back as an empty string.
std::string printThroughReader(const ASN1_TIME& time)
{
    const openssl::BioPtr scratch = reading::newMemoryBio();
    return reading::printTime(&time, *scratch);
}

// The two expectations allow three kinds of row: formatted and printed hold the same text,
// formatted is absent but OpenSSL prints the time, or formatted is absent and printed is empty
// because OpenSSL rejects it.
struct TimeCase {
    const char* name;
    int type;
    std::string content;
    std::optional<std::string> formatted; // formatAsn1Time; nothing when it declines
    std::string printed;                  // printTime, through OpenSSL when formatAsn1Time declines
};

void PrintTo(const TimeCase& timeCase, std::ostream* out)
{
    *out << timeCase.name;
}

// Every declined case names what OpenSSL does with it: print it ("printed" not empty) or reject it.
const TimeCase TIME_CASES[] = {
    {"UtcNoon", UTC, "190329120000Z", "Mar 29 12:00:00 2019 GMT", "Mar 29 12:00:00 2019 GMT"},
    {"GeneralizedNoon", GENERALIZED, "20190329120000Z", "Mar 29 12:00:00 2019 GMT", "Mar 29 12:00:00 2019 GMT"},
    {"DayPaddedWithASpace", UTC, "190301090807Z", "Mar  1 09:08:07 2019 GMT", "Mar  1 09:08:07 2019 GMT"},
    {"UtcYear50Is1950", UTC, "500101000000Z", "Jan  1 00:00:00 1950 GMT", "Jan  1 00:00:00 1950 GMT"},
    {"UtcYear49Is2049", UTC, "491231235959Z", "Dec 31 23:59:59 2049 GMT", "Dec 31 23:59:59 2049 GMT"},
    {"UtcYear00Is2000", UTC, "000229000000Z", "Feb 29 00:00:00 2000 GMT", "Feb 29 00:00:00 2000 GMT"},
    {"YearZeroUnpadded", GENERALIZED, "00000101000000Z", "Jan  1 00:00:00 0 GMT", "Jan  1 00:00:00 0 GMT"},
    {"YearZeroIsLeap", GENERALIZED, "00000229120000Z", "Feb 29 12:00:00 0 GMT", "Feb 29 12:00:00 0 GMT"},
    {"YearFiftyUnpadded", GENERALIZED, "00500615000000Z", "Jun 15 00:00:00 50 GMT", "Jun 15 00:00:00 50 GMT"},
    {"Year9999", GENERALIZED, "99991231235959Z", "Dec 31 23:59:59 9999 GMT", "Dec 31 23:59:59 9999 GMT"},
    {"Year2000IsLeap", GENERALIZED, "20000229000000Z", "Feb 29 00:00:00 2000 GMT", "Feb 29 00:00:00 2000 GMT"},
    {"Leap2020", UTC, "200229120000Z", "Feb 29 12:00:00 2020 GMT", "Feb 29 12:00:00 2020 GMT"},
    {"December31", GENERALIZED, "18991231000000Z", "Dec 31 00:00:00 1899 GMT", "Dec 31 00:00:00 1899 GMT"},
    {"Feb29In1900Rejected", GENERALIZED, "19000229000000Z", std::nullopt, ""},
    {"Feb29In2019Rejected", UTC, "190229120000Z", std::nullopt, ""},
    {"Day31InAprilRejected", UTC, "190431120000Z", std::nullopt, ""},
    {"Second60Rejected", UTC, "161231235960Z", std::nullopt, ""},
    {"Minute60Rejected", UTC, "190329126000Z", std::nullopt, ""},
    {"Hour24Rejected", GENERALIZED, "20190329240000Z", std::nullopt, ""},
    {"Month13Rejected", UTC, "191329120000Z", std::nullopt, ""},
    {"Month00Rejected", UTC, "190029120000Z", std::nullopt, ""},
    {"Day00Rejected", GENERALIZED, "20190300120000Z", std::nullopt, ""},
    {"LowerCaseZRejected", UTC, "190329120000z", std::nullopt, ""},
    {"MissingZRejected", GENERALIZED, "20190329120000", std::nullopt, ""},
    {"SignInYearRejected", UTC, "+90329120000Z", std::nullopt, ""},
    {"SpaceInSecondsRejected", UTC, "19032912000 Z", std::nullopt, ""},
    {"EmptyRejected", UTC, "", std::nullopt, ""},
    {"UtcWithFourDigitYearRejected", UTC, "20190329120000Z", std::nullopt, ""},
    {"GeneralizedWithTwoDigitYearRejected", GENERALIZED, "190329120000Z", std::nullopt, ""},
    {"GeneralizedWithoutSecondsPrinted", GENERALIZED, "201903291200Z", std::nullopt, "Mar 29 12:00:00 2019 GMT"},
    {"UtcWithoutSecondsPrinted", UTC, "1903291200Z", std::nullopt, "Mar 29 12:00:00 2019 GMT"},
    {"UtcWithOffsetPrintedInGmt", UTC, "190329120000+0100", std::nullopt, "Mar 29 11:00:00 2019 GMT"},
    {"FractionPrinted", GENERALIZED, "20190329120000.5Z", std::nullopt, "Mar 29 12:00:00.5 2019 GMT"},
    {"OctetStringRejected", V_ASN1_OCTET_STRING, "190329120000Z", std::nullopt, ""},
};

class Asn1TimeTextCases : public ::testing::TestWithParam<TimeCase> {};

// Checks the formatter, OpenSSL itself and the reader against the same row, so the table's
// expected texts are held to what the linked OpenSSL really prints.
TEST_P(Asn1TimeTextCases, FormatsOrDeclinesAsOpensslPrints)
{
    const TimeCase& timeCase = GetParam();
    EXPECT_EQ(formatAsn1Time(timeCase.type, timeCase.content), timeCase.formatted);
    const openssl::Asn1TimePtr time = makeTime(timeCase.type, timeCase.content);
    // Must be an ASSERT, because the lines below dereference the pointer.
    ASSERT_TRUE(time);
    // Maps a rejected time to the empty string, the way the table writes it.
    EXPECT_EQ(opensslPrint(*time).value_or(""), timeCase.printed);
    EXPECT_EQ(printThroughReader(*time), timeCase.printed);
}

INSTANTIATE_TEST_SUITE_P(Table, Asn1TimeTextCases, ::testing::ValuesIn(TIME_CASES),
                         [](const ::testing::TestParamInfo<TimeCase>& row) { return std::string(row.param.name); });

// Times made from a fixed seed: all six fields drawn from ranges a little wider than the valid
// ones, in both types; about half of them are then changed into another form that OpenSSL prints
// (no seconds, an offset, a fraction) or damaged (a character replaced, inserted or removed, or the
// whole content replaced by random characters of a random length).
class TimeGenerator {
public:
    // Returns the ASN1 type with the content. Draws 0 to 7 of 16 change the well-formed text and
    // the other eight leave it as it is, which gives the even split.
    std::pair<int, std::string> next()
    {
        const int type = draw(2) == 0 ? UTC : GENERALIZED;
        std::string content = type == UTC ? twoDigits(draw(100)) : twoDigits(draw(100)) + twoDigits(draw(100));
        // Each field can go just past its valid range: months 0 to 14, days 0 to 33, hours 0 to
        // 25, minutes and seconds 0 to 61. At this point the content has 13 characters for UTC and
        // 15 for generalized time, so the edits below always have characters to work on.
        content += twoDigits(draw(15)) + twoDigits(draw(34)) + twoDigits(draw(26)) + twoDigits(draw(62)) +
                   twoDigits(draw(62)) + "Z";
        switch (draw(16)) {
        case 0:
            content[draw(content.size())] = randomCharacter();
            break;
        case 1:
            // The bound is one more than the size so that the character can also land after the Z.
            content.insert(content.begin() + static_cast<std::ptrdiff_t>(draw(content.size() + 1)), randomCharacter());
            break;
        case 2:
            content.erase(draw(content.size()), 1);
            break;
        case 3: {
            // The new length is 0 to 19, so empty content occurs too. The loop then overwrites
            // whatever resize kept or added.
            content.resize(draw(20));
            for (char& c : content) {
                c = randomCharacter();
            }
            break;
        }
        case 4:
            // The random character can be a Z again, in which case the content stays in its plain
            // form.
            content.back() = randomCharacter();
            break;
        case 5: // no seconds
            // Removes the two digits before the Z: 190329120000Z has 13 characters, so positions
            // 10 and 11 go and 1903291200Z is left.
            content.erase(content.size() - 3, 2);
            break;
        case 6: // an offset instead of Z
            // The sign takes the place of the Z and four digits follow, as in +0100. Hours up to
            // 29 and minutes up to 69 include offsets out of range.
            content.back() = draw(2) == 0 ? '+' : '-';
            content += twoDigits(draw(30)) + twoDigits(draw(70));
            break;
        case 7: // fractional seconds
            // Goes in just before the Z: with a draw of 5, 20190329120000Z becomes
            // 20190329120000.5Z.
            content.insert(content.size() - 1, "." + std::to_string(draw(100'000)));
            break;
        default: // well formed, with the fields as drawn
            break;
        }
        return {type, content};
    }

private:
    // Gives a value from 0 to bound - 1, so bound must not be zero. Each call advances the one
    // shared engine, so adding or removing a draw changes all the times that follow.
    size_t draw(size_t bound) { return static_cast<size_t>(engine_() % bound); }

    char randomCharacter()
    {
        static constexpr char ALPHABET[] = "0123456789Z+-.zT :\x7f\x80\xff";
        // One time in four this is any byte value, zero included; otherwise it comes from the
        // alphabet, where the - 1 leaves out the terminating zero of the literal.
        return draw(4) == 0 ? static_cast<char>(draw(256)) : ALPHABET[draw(sizeof ALPHABET - 1)];
    }

    static std::string twoDigits(size_t value)
    {
        // Room for two digits and the terminating zero, which the remainder by 100 guarantees is
        // enough.
        char text[3];
        std::snprintf(text, sizeof text, "%02zu", value % 100);
        return text;
    }

    // The fixed seed gives the same sequence in each run, so a failing time shows up again.
    std::mt19937_64 engine_{20190329};
};

// Looks at the shape only: the right number of digits, then a single Z. 190329120000Z fits, with
// 13 characters and the first non-digit at position 12, but so does 191329120000Z with its month
// 13. Field ranges are left to the formatter and OpenSSL.
bool isPlainForm(int type, const std::string& content)
{
    const size_t digits = type == UTC ? 12 : 14;
    return content.size() == digits + 1 && content.back() == 'Z' && content.find_first_not_of("0123456789") == digits;
}

TEST(Asn1TimeText, GeneratedTimesAreFormattedAsOpensslPrintsThemOrDeclined)
{
    TimeGenerator generator;
    size_t formatted = 0;
    size_t declinedButPrinted = 0;
    constexpr size_t COUNT = 40'000;
    for (size_t i = 0; i < COUNT; ++i) {
        const auto [type, content] = generator.next();
        const openssl::Asn1TimePtr time = makeTime(type, content);
        ASSERT_TRUE(time);
        const std::optional<std::string> ours = formatAsn1Time(type, content);
        const std::optional<std::string> printed = opensslPrint(*time);
        // When the formatter gives a text, OpenSSL must have printed the same one. Comparing the
        // optionals also fails if OpenSSL rejected the time. A time that both refuse is counted in
        // neither total.
        if (ours) {
            ++formatted;
            ASSERT_EQ(ours, printed) << type << " [" << content << "]";
        } else if (printed) {
            ++declinedButPrinted;
            // Declined only when it is not the plain form, which OpenSSL must then print differently.
            ASSERT_FALSE(isPlainForm(type, content)) << type << " [" << content << "] printed " << *printed;
        }
        // Runs for every time, declined or not, since the reader has to agree with OpenSSL in both
        // cases.
        ASSERT_EQ(printThroughReader(*time), printed.value_or("")) << type << " [" << content << "]";
    }
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(formatted, COUNT / 4);
    // With 40,000 times, more than 10,000 must be formatted and more than 400 declined but
    // printed. A change to the generator's ranges or edits can break these limits without any
    // fault in the formatter.
    EXPECT_GT(declinedButPrinted, COUNT / 100);
}

} // namespace
