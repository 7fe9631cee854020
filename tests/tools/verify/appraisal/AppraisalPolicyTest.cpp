// The appraisal policy: the file's members, the option value forms, overriding, combining, and the digest.
#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "testpki/QuoteBuilder.h"
#include "zuv/JarnTypes.h"

#include <gtest/gtest.h>

namespace movra::zuv::verifytest {
namespace {

using appraisal::AppraisalPolicy;

// One measurement is written in lower case and one in upper case, so the tests cover both digit
// cases. Two digits make a byte: MR_A reads as 32 bytes of 0xAA, MR_B as 32 bytes of 0xBB.
const std::string MR_A(64, 'a');
const std::string MR_B(64, 'B');

// Wraps a bare member list into a version 1 policy. The comma is added only when there are
// members, so an empty list gives {"version":1} and not a trailing comma, which JSON does not
// allow.
std::string file(const std::string& members)
{
    return "{\"version\":1" + (members.empty() ? std::string() : "," + members) + "}";
}

TEST(PolicyFile, ReadsEveryMember)
{
    // Here minIsvSvn sits at its upper limit of 65535, and attributes carries an explicit mask
    // while miscSelect has none, so both forms pass through the file parser.
    const auto parsed = appraisal::parsePolicyJson(
        file("\"mrEnclave\":[\"" + MR_A + "\",\"" + MR_B + "\"],\"mrSigner\":[\"" + MR_B +
             "\"],\"isvProdId\":7,\"minIsvSvn\":65535,\"attributes\":\"0100000000000000000000000000000F/"
             "0300000000000000000000000000000F\",\"miscSelect\":\"00000001\",\"reportData\":\"C0ffee\","
             "\"acceptVerdicts\":[\"OK\",\"OUT_OF_DATE\"],\"allowExpiredCollateral\":true"));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const AppraisalPolicy& policy = parsed.value();
    appraisal::Measurement a{};
    a.fill(0xAA);
    appraisal::Measurement b{};
    b.fill(0xBB);
    EXPECT_EQ(policy.mrEnclave, (std::vector<appraisal::Measurement>{a, b}));
    EXPECT_EQ(policy.mrSigner, (std::vector<appraisal::Measurement>{b}));
    EXPECT_EQ(policy.isvProdId, 7);
    EXPECT_EQ(policy.minIsvSvn, 65535);
    // This has to be an ASSERT: the next lines dereference attributes, which is undefined for an
    // empty optional.
    ASSERT_TRUE(policy.attributes.has_value());
    EXPECT_EQ(policy.attributes->value[0], 0x01);
    EXPECT_EQ(policy.attributes->mask[0], 0x03);
    EXPECT_EQ(policy.attributes->mask[15], 0x0F);
    // A value without a slash gets the full mask, so all 32 bits are compared: "00000001" means
    // 00000001/FFFFFFFF.
    EXPECT_EQ(policy.miscSelect, (appraisal::MaskedMiscSelect{1, 0xFFFFFFFF}));
    // The digits "C0ffee" mix cases and still give the bytes C0 FF EE.
    EXPECT_EQ(policy.reportData, (std::vector<uint8_t>{0xC0, 0xFF, 0xEE}));
    EXPECT_EQ(policy.acceptVerdicts,
              (std::vector<uint32_t>{JARN_VERDICT_OK, static_cast<uint32_t>(JARN_VERDICT_OUT_OF_DATE)}));
    EXPECT_EQ(policy.allowExpiredCollateral, true);
}

TEST(PolicyFile, AVersionAloneChecksOnlyTheDefaults)
{
    const auto parsed = appraisal::parsePolicyJson(file(""));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    // The parser writes no defaults into the policy: what the file leaves out stays unset. The
    // defaults come from acceptedVerdicts and allowsExpiredCollateral when they are asked.
    // overridePolicy depends on this, since it has to tell an unset member from a stated one.
    EXPECT_EQ(parsed.value(), AppraisalPolicy{});
    EXPECT_EQ(appraisal::acceptedVerdicts(parsed.value()), std::vector<uint32_t>{JARN_VERDICT_OK});
    EXPECT_FALSE(appraisal::allowsExpiredCollateral(parsed.value()));
}

struct RefusedFile {
    const char* name;
    // A std::string and not a char pointer, because one case holds a zero byte in the middle of
    // its text.
    std::string text;
    const char* messagePart; // the member named, and what is wrong
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// RefusedFile. It prints the name alone, which keeps the text of 600,000 brackets out of the test
// output.
void PrintTo(const RefusedFile& c, std::ostream* out)
{
    *out << c.name;
}

class PolicyFileRefusal : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(PolicyFileRefusal, NamesTheMemberAndTheFault)
{
    const auto parsed = appraisal::parsePolicyJson(GetParam().text);
    // ASSERT ends the case here if the text was accepted, because there is then no error to read
    // below.
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().kind, host::ErrorKind::InvalidArgument);
    // Only a part of the message is compared, so each case pins the member and the reason while
    // the rest of the wording may change.
    EXPECT_NE(parsed.error().message.find(GetParam().messagePart), std::string::npos) << parsed.error().message;
}

// The case name becomes part of the test name, so names have to be unique and hold only letters,
// digits and underscores. The deeply nested case needs a depth limit, as a parser that recurses
// per level could run out of stack. BytesAfterTheObject passes its length of 3, since the plain
// constructor would stop at the zero byte and append nothing. Member names are case-sensitive
// ('mrenclave' is unknown), and list positions in messages count from 0. ReportDataTooLong has 130
// digits, 65 bytes, one more than the accepted 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyFileRefusal,
    ::testing::Values(
        RefusedFile{"NotJson", "{\"version\":1,", "not JSON"}, RefusedFile{"NotAnObject", "[1]", "a JSON object"},
        RefusedFile{"NestedThreeHundredThousandDeep",
                    file("\"mrEnclave\":" + std::string(300'000, '[') + std::string(300'000, ']')),
                    "the policy nests objects and arrays deeper than 64 levels"},
        RefusedFile{"BytesAfterTheObject", file("") + std::string("\0{}", 3),
                    "the policy goes on after its JSON value"},
        RefusedFile{"NoVersion", "{}", "'version': missing"},
        RefusedFile{"VersionTwo", "{\"version\":2}", "'version': must be the integer 1"},
        RefusedFile{"VersionAsText", "{\"version\":\"1\"}", "'version': must be the integer 1"},
        RefusedFile{"UnknownMember", file("\"mrenclave\":[]"), "'mrenclave': unknown member"},
        RefusedFile{"RepeatedMember", file("\"isvProdId\":1,\"isvProdId\":2"), "'isvProdId': appears twice"},
        RefusedFile{"MeasurementNotAList", file("\"mrEnclave\":\"" + MR_A + "\""),
                    "'mrEnclave': must be a non-empty array"},
        RefusedFile{"EmptyMeasurementList", file("\"mrSigner\":[]"), "'mrSigner': must be a non-empty array"},
        RefusedFile{"ShortMeasurement", file("\"mrEnclave\":[\"" + MR_A + "\",\"abcd\"]"),
                    "'mrEnclave[1]': expected 64 hex digits"},
        RefusedFile{"MeasurementNotText", file("\"mrSigner\":[5]"), "'mrSigner[0]': must be a string"},
        RefusedFile{"ProductIdTooLarge", file("\"isvProdId\":65536"),
                    "'isvProdId': must be an integer from 0 to 65535"},
        RefusedFile{"NegativeSvn", file("\"minIsvSvn\":-1"), "'minIsvSvn': must be an integer"},
        RefusedFile{"FractionalSvn", file("\"minIsvSvn\":1.5"), "'minIsvSvn': must be an integer"},
        RefusedFile{"AttributesShortMask", file("\"attributes\":\"" + std::string(32, '0') + "/FF\""),
                    "'attributes': expected 32 hex digits"},
        RefusedFile{"AttributesOutsideMask",
                    file("\"attributes\":\"" + std::string(32, 'F') + "/" + std::string(32, '0') + "\""),
                    "'attributes': the value has bits set outside the mask"},
        RefusedFile{"MiscSelectNumber", file("\"miscSelect\":1"), "'miscSelect': must be a string"},
        RefusedFile{"MiscSelectNotHex", file("\"miscSelect\":\"0000000g\""), "'miscSelect': expected 8 hex digits"},
        RefusedFile{"ReportDataOdd", file("\"reportData\":\"abc\""), "'reportData': expected an even number"},
        RefusedFile{"ReportDataTooLong", file("\"reportData\":\"" + std::string(130, '0') + "\""),
                    "'reportData': expected an even number"},
        RefusedFile{"ReportDataEmpty", file("\"reportData\":\"\""), "'reportData': expected an even number"},
        RefusedFile{"VerdictWithPrefix", file("\"acceptVerdicts\":[\"JARN_VERDICT_OK\"]"),
                    "'acceptVerdicts[0]': unknown verdict 'JARN_VERDICT_OK'"},
        RefusedFile{"RevokedAccepted", file("\"acceptVerdicts\":[\"OK\",\"REVOKED\"]"),
                    "'acceptVerdicts[1]': the verdict REVOKED can never be accepted"},
        RefusedFile{"InvalidSignatureAccepted", file("\"acceptVerdicts\":[\"INVALID_SIGNATURE\"]"),
                    "the verdict INVALID_SIGNATURE can never be accepted"},
        RefusedFile{"NoVerdicts", file("\"acceptVerdicts\":[]"), "'acceptVerdicts': must be a non-empty array"},
        RefusedFile{"AllowExpiredAsText", file("\"allowExpiredCollateral\":\"yes\""),
                    "'allowExpiredCollateral': must be true or false"}),
    [](const ::testing::TestParamInfo<RefusedFile>& param) { return std::string(param.param.name); });

TEST(PolicyOptionValues, ReadTheOptionForms)
{
    EXPECT_EQ(appraisal::parseSvnValue("0").value(), 0);
    EXPECT_EQ(appraisal::parseSvnValue("65535").value(), 65535);
    // The value has to be plain decimal digits from end to end: no text at all, one above the
    // 16-bit limit, either sign, a trailing letter, a leading space and a hex prefix are each
    // refused.
    for (const char* refused : {"", "65536", "-1", "+1", "1a", " 1", "0x10"}) {
        EXPECT_FALSE(appraisal::parseSvnValue(refused).ok()) << refused;
    }
    // The part before the slash is the value and the part after it the mask. The bits of 0x102 all
    // lie inside 0xFF03; a bit outside the mask would be refused, as the AttributesOutsideMask
    // case shows for attributes.
    const auto misc = appraisal::parseMiscSelectValue("00000102/0000FF03");
    ASSERT_TRUE(misc.ok()) << misc.error().message;
    EXPECT_EQ(misc.value(), (appraisal::MaskedMiscSelect{0x102, 0xFF03}));
    const auto attributes = appraisal::parseAttributesValue(std::string(32, 'f'));
    ASSERT_TRUE(attributes.ok());
    // Without a slash the mask is all ones. The value here is all ones too, so comparing the two
    // is enough to show it.
    EXPECT_EQ(attributes.value().mask, attributes.value().value);
    // 128 digits are the longest report data accepted, and they give 64 bytes.
    EXPECT_EQ(appraisal::parseReportDataValue(std::string(128, '0')).value().size(), 64u);
    // Verdict names are written without the JARN_VERDICT_ prefix; the file cases refuse the
    // prefixed form.
    EXPECT_EQ(appraisal::parseAcceptedVerdict("OUT_OF_DATE_CONFIG_NEEDED").value(),
              static_cast<uint32_t>(JARN_VERDICT_OUT_OF_DATE_CONFIG_NEEDED));
    EXPECT_FALSE(appraisal::parseAcceptedVerdict("UNSPECIFIED").ok());
    // Verdict names are case-sensitive, unlike hex digits.
    EXPECT_FALSE(appraisal::parseAcceptedVerdict("ok").ok());
    EXPECT_FALSE(appraisal::parseMeasurementValue(std::string(63, '0')).ok());
    // A slash promises a mask. An empty one is refused and does not fall back to the full mask.
    EXPECT_FALSE(appraisal::parseMiscSelectValue("00000001/").ok());
}

TEST(PolicyOverride, OptionsReplaceTheFilesMembersOfTheSameName)
{
    const auto fromFile = appraisal::parsePolicyJson(file("\"mrEnclave\":[\"" + MR_A +
                                                          "\"],\"isvProdId\":3,"
                                                          "\"acceptVerdicts\":[\"OK\",\"CONFIG_NEEDED\"]"));
    ASSERT_TRUE(fromFile.ok());
    AppraisalPolicy options;
    // The file lists MR_A and the options list MR_B. The merged policy holds MR_B alone, because
    // an option replaces the whole list and does not add to it.
    options.mrEnclave = std::vector<appraisal::Measurement>{appraisal::parseMeasurementValue(MR_B).value()};
    options.minIsvSvn = 9;
    options.allowExpiredCollateral = true;

    const AppraisalPolicy merged = appraisal::overridePolicy(fromFile.value(), options);
    EXPECT_EQ(merged.mrEnclave, options.mrEnclave);
    // The options leave isvProdId and acceptVerdicts unset, so the file's values stay. minIsvSvn
    // is the reverse: only the options set it.
    EXPECT_EQ(merged.isvProdId, 3);
    EXPECT_EQ(merged.minIsvSvn, 9);
    EXPECT_EQ(merged.acceptVerdicts, fromFile.value().acceptVerdicts);
    EXPECT_EQ(merged.allowExpiredCollateral, true);
    // Options that set nothing give the file's policy back unchanged. This would fail if a
    // default-built policy carried its default verdicts as stated values, since they would replace
    // the file's list.
    EXPECT_EQ(appraisal::overridePolicy(fromFile.value(), AppraisalPolicy{}), fromFile.value());
}

// A relying party's policy with a request's added: every row's two policies as file members, and
// the combined policy's canonical members (without version) or the start of the refusal.
struct Combination {
    const char* name;
    std::string policy;
    std::string added;
    // Holds either the complete canonical text, built by combined(), or the start of an error,
    // built by refused(). The test tells them apart by the "refused: " prefix.
    std::string combined;
};

// Has to stay in the namespace of Combination for GoogleTest to find it, and prints only the row's
// name.
void PrintTo(const Combination& row, std::ostream* out)
{
    *out << row.name;
}

class PolicyCombination : public ::testing::TestWithParam<Combination> {};

// The canonical form writes hex in upper case, so a row that feeds in MR_A expects UP_A back.
const std::string UP_A(64, 'A');
const std::string UP_B(64, 'B');
const std::string UP_C(64, 'C');
// The canonical form spells out these two members even if the policy leaves them unset. They come
// last in its member order, so rows append this text after their own members.
const std::string DEFAULTS = "\"acceptVerdicts\":[\"OK\"],\"allowExpiredCollateral\":false";

// Unlike file(), this always writes the comma, so members must not be empty. The rows meet this
// because the two default members are always part of the expected text.
std::string combined(const std::string& members)
{
    return "{\"version\":1," + members + "}";
}

std::string refused(const std::string& start)
{
    return "refused: " + start;
}

TEST_P(PolicyCombination, EveryConditionOfBothHolds)
{
    const Combination& row = GetParam();
    const auto policy = appraisal::parsePolicyJson(file(row.policy));
    const auto added = appraisal::parsePolicyJson(file(row.added));
    ASSERT_TRUE(policy.ok() && added.ok());
    // The order of the arguments matters for verdicts and expired collateral. If the first policy
    // leaves out acceptVerdicts, it counts as OK only, and an added ["OK","CONFIG_NEEDED"] still
    // gives OK. If the added policy leaves it out, the first one's list stays whole. A request can
    // therefore narrow a policy but not widen it.
    const auto both = appraisal::combinePolicies(policy.value(), added.value());
    // Success and failure are both turned into text, so one string comparison covers them and a
    // failing row shows the real outcome.
    const std::string found =
        both.ok() ? appraisal::canonicalPolicyJson(both.value()) : "refused: " + both.error().message;
    if (row.combined.starts_with("refused: ")) {
        // A refusal is compared by its beginning only, so the message may go on after the part
        // given in the row.
        EXPECT_TRUE(found.starts_with(row.combined)) << found;
        EXPECT_EQ(both.error().kind, host::ErrorKind::InvalidArgument);
    } else {
        EXPECT_EQ(found, row.combined);
    }
}

// Masked values agree if they match on the bits both masks cover; the result joins values and
// masks. For miscSelect, 00000001/0000000F and 00000101/00000F01 share only bit 0, which is 1 in
// both, giving 00000101/00000F0F. The attributes 01/03 and 02/02 in the first byte share bit 1,
// which is 0 in one and 1 in the other, so they are refused. Lists with nothing in common give an
// empty list that accepts none; this differs from an unset list, and a policy file cannot state
// it. Refusals name the added value first, as in "8 contradicts the 7".
INSTANTIATE_TEST_SUITE_P(
    PolicyMembers, PolicyCombination,
    ::testing::Values(
        Combination{"NothingAddedKeepsThePolicy", "\"mrEnclave\":[\"" + MR_A + "\"],\"minIsvSvn\":2", "",
                    combined("\"mrEnclave\":[\"" + UP_A + "\"],\"minIsvSvn\":2," + DEFAULTS)},
        Combination{"NothingToAddToTakesTheAdded", "", "\"mrSigner\":[\"" + MR_B + "\"]",
                    combined("\"mrSigner\":[\"" + UP_B + "\"]," + DEFAULTS)},
        Combination{"MrEnclaveListsIntersect", "\"mrEnclave\":[\"" + MR_A + "\",\"" + MR_B + "\"]",
                    "\"mrEnclave\":[\"" + MR_B + "\",\"" + UP_C + "\"]",
                    combined("\"mrEnclave\":[\"" + UP_B + "\"]," + DEFAULTS)},
        Combination{"MrEnclaveListsWithNothingInCommonAcceptNone", "\"mrEnclave\":[\"" + MR_A + "\"]",
                    "\"mrEnclave\":[\"" + MR_B + "\"]", combined("\"mrEnclave\":[]," + DEFAULTS)},
        Combination{"MrSignerListsIntersect", "\"mrSigner\":[\"" + MR_A + "\"]",
                    "\"mrSigner\":[\"" + MR_B + "\",\"" + MR_A + "\"]",
                    combined("\"mrSigner\":[\"" + UP_A + "\"]," + DEFAULTS)},
        Combination{"MrSignerListsWithNothingInCommonAcceptNone", "\"mrSigner\":[\"" + MR_A + "\"]",
                    "\"mrSigner\":[\"" + UP_C + "\"]", combined("\"mrSigner\":[]," + DEFAULTS)},
        Combination{"TheSameIsvProdIdHolds", "\"isvProdId\":7", "\"isvProdId\":7",
                    combined("\"isvProdId\":7," + DEFAULTS)},
        Combination{"AnotherIsvProdIdIsRefused", "\"isvProdId\":7", "\"isvProdId\":8",
                    refused("policy member 'isvProdId': 8 contradicts the 7")},
        Combination{"TheHigherMinIsvSvnHolds", "\"minIsvSvn\":5", "\"minIsvSvn\":3",
                    combined("\"minIsvSvn\":5," + DEFAULTS)},
        Combination{"AttributeMasksAddUp",
                    "\"attributes\":\"01000000000000000000000000000000/03000000000000000000000000000000\"",
                    "\"attributes\":\"01000000000000000000000000000080/010000000000000000000000000000C0\"",
                    combined("\"attributes\":\"01000000000000000000000000000080/030000000000000000000000000000C0\"," +
                             DEFAULTS)},
        Combination{"AttributesDisagreeingUnderBothMasksAreRefused",
                    "\"attributes\":\"01000000000000000000000000000000/03000000000000000000000000000000\"",
                    "\"attributes\":\"02000000000000000000000000000000/02000000000000000000000000000000\"",
                    refused("policy member 'attributes': 02000000000000000000000000000000/020")},
        Combination{"MiscSelectMasksAddUp", "\"miscSelect\":\"00000001/0000000F\"",
                    "\"miscSelect\":\"00000101/00000F01\"",
                    combined("\"miscSelect\":\"00000101/00000F0F\"," + DEFAULTS)},
        Combination{"MiscSelectDisagreeingUnderBothMasksIsRefused", "\"miscSelect\":\"00000001\"",
                    "\"miscSelect\":\"00000000/00000001\"",
                    refused("policy member 'miscSelect': 00000000/00000001 contradicts the 00000001/FFFFFFFF")},
        Combination{"TheLongerReportDataPrefixHolds", "\"reportData\":\"C0FFEE\"", "\"reportData\":\"c0ffee0011\"",
                    combined("\"reportData\":\"C0FFEE0011\"," + DEFAULTS)},
        Combination{"ReportDataPrefixesThatDifferAreRefused", "\"reportData\":\"C0FFEE\"", "\"reportData\":\"C0FF00\"",
                    refused("policy member 'reportData': C0FF00 contradicts the C0FFEE")},
        Combination{"AcceptedVerdictsIntersect", "\"acceptVerdicts\":[\"OK\",\"CONFIG_NEEDED\",\"OUT_OF_DATE\"]",
                    "\"acceptVerdicts\":[\"OUT_OF_DATE\",\"OUT_OF_DATE_CONFIG_NEEDED\",\"OK\"]",
                    combined("\"acceptVerdicts\":[\"OK\",\"OUT_OF_DATE\"],\"allowExpiredCollateral\":false")},
        Combination{"AbsentAcceptedVerdictsAreOkOnly", "", "\"acceptVerdicts\":[\"OK\",\"CONFIG_NEEDED\"]",
                    combined(DEFAULTS)},
        Combination{"AcceptedVerdictsWithNothingInCommonAcceptNone", "\"acceptVerdicts\":[\"CONFIG_NEEDED\"]",
                    "\"acceptVerdicts\":[\"OK\"]", combined("\"acceptVerdicts\":[],\"allowExpiredCollateral\":false")},
        Combination{"AcceptedVerdictsLeftOutAddNothing", "\"acceptVerdicts\":[\"OK\",\"CONFIG_NEEDED\"]",
                    "\"minIsvSvn\":1",
                    combined("\"minIsvSvn\":1,\"acceptVerdicts\":[\"OK\",\"CONFIG_NEEDED\"],"
                             "\"allowExpiredCollateral\":false")},
        Combination{"ExpiredCollateralLeftOutAddsNothing", "\"allowExpiredCollateral\":true", "",
                    combined("\"acceptVerdicts\":[\"OK\"],\"allowExpiredCollateral\":true")},
        Combination{"ExpiredCollateralOnlyIfBothAllowIt", "\"allowExpiredCollateral\":true",
                    "\"allowExpiredCollateral\":false", combined(DEFAULTS)},
        Combination{"ExpiredCollateralNotAllowedByDefault", "", "\"allowExpiredCollateral\":true", combined(DEFAULTS)},
        Combination{"ExpiredCollateralAllowedByBoth", "\"allowExpiredCollateral\":true",
                    "\"allowExpiredCollateral\":true",
                    combined("\"acceptVerdicts\":[\"OK\"],\"allowExpiredCollateral\":true")}),
    [](const ::testing::TestParamInfo<Combination>& row) { return std::string(row.param.name); });

TEST(PolicyDigest, IsTheSha256OfTheCanonicalForm)
{
    // The members are out of order, OK appears twice, the signers run from B to A, and the hex is
    // partly lower case. Each of these has to vanish in the canonical text.
    const auto policy = appraisal::parsePolicyJson(
        file("\"allowExpiredCollateral\":false,\"acceptVerdicts\":[\"OUT_OF_DATE\",\"OK\",\"OK\"],\"mrSigner\":[\"" +
             MR_B + "\",\"" + MR_A + "\"],\"miscSelect\":\"00000001\",\"reportData\":\"c0ffee\""));
    ASSERT_TRUE(policy.ok()) << policy.error().message;
    const std::string canonical = appraisal::canonicalPolicyJson(policy.value());
    // Compared character by character, because the digest is taken over exactly this text: a
    // changed member order, a space or another digit case would move every digest.
    EXPECT_EQ(canonical, "{\"version\":1,\"mrSigner\":[\"" + std::string(64, 'A') + "\",\"" + std::string(64, 'B') +
                             "\"],\"miscSelect\":\"00000001/FFFFFFFF\",\"reportData\":\"C0FFEE\","
                             "\"acceptVerdicts\":[\"OK\",\"OUT_OF_DATE\"],\"allowExpiredCollateral\":false}");

    const auto digest = appraisal::policyDigest(policy.value());
    ASSERT_TRUE(digest.ok());
    // The expected hash comes from the test helper and covers the text's bytes without a
    // terminating zero.
    const testpki::Bytes expected =
        testpki::sha256(std::span(reinterpret_cast<const uint8_t*>(canonical.data()), canonical.size()));
    std::string expectedHex = "sha256:";
    for (const uint8_t byte : expected) {
        constexpr char DIGITS[] = "0123456789abcdef";
        // The high four bits come first, so the byte 0xC0 becomes "c0". These digits are lower
        // case, while hex inside the canonical text is upper case.
        expectedHex += DIGITS[byte >> 4];
        expectedHex += DIGITS[byte & 0x0F];
    }
    EXPECT_EQ(digest.value(), expectedHex);

    // The canonical form reads back as the same policy, so it has the same digest.
    const auto reread = appraisal::parsePolicyJson(canonical);
    ASSERT_TRUE(reread.ok()) << reread.error().message;
    EXPECT_EQ(appraisal::policyDigest(reread.value()).value(), digest.value());
}

TEST(PolicyDigest, SamePolicyWrittenDifferentlyKeepsItsDigestAndAnyChangeMovesIt)
{
    // A refused text gives its error message in place of a digest, so a failed comparison shows
    // the reason at once.
    const auto digestOf = [](const std::string& text) {
        const auto policy = appraisal::parsePolicyJson(text);
        return policy.ok() ? appraisal::policyDigest(policy.value()).value() : "refused: " + policy.error().message;
    };
    const std::string defaults = digestOf(file(""));
    // Stating the defaults in the file gives the same digest as leaving them out, because the
    // canonical form writes them in both cases.
    EXPECT_EQ(digestOf(file("\"acceptVerdicts\":[\"OK\"],\"allowExpiredCollateral\":false")), defaults);
    EXPECT_EQ(digestOf(file("\"miscSelect\":\"00000001\"")), digestOf(file("\"miscSelect\":\"00000001/ffffffff\"")));
    // Neither the order nor a repeated entry counts: A,B and B,A,B both come down to the sorted
    // list A,B.
    EXPECT_EQ(digestOf(file("\"mrEnclave\":[\"" + MR_A + "\",\"" + MR_B + "\"]")),
              digestOf(file("\"mrEnclave\":[\"" + MR_B + "\",\"" + MR_A + "\",\"" + MR_B + "\"]")));
    // Stating a member counts even if it restricts nothing. A minIsvSvn of 0 lets every SVN
    // through and a zero miscSelect mask compares no bits, yet both are written into the canonical
    // form and so give another digest than the bare version.
    for (const std::string& other :
         {file("\"allowExpiredCollateral\":true"), file("\"acceptVerdicts\":[\"OK\",\"CONFIG_NEEDED\"]"),
          file("\"isvProdId\":0"), file("\"minIsvSvn\":0"), file("\"reportData\":\"00\""),
          file("\"miscSelect\":\"00000000/00000000\"")}) {
        EXPECT_NE(digestOf(other), defaults) << other;
    }
}

} // namespace
} // namespace movra::zuv::verifytest
