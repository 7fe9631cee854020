/*
 * Tests how TCB info JSON is turned into a TcbInfo and its TcbLevel entries, and how bad input is
 * refused. Documents come from a TcbInfoBuilder whose fields and edits are changed before build()
 * is called, so each test starts from a valid document and alters only what it examines. The
 * direct tests check field values, the signed bytes, level order and the accessors. The failure
 * tests feed tables of FailureCase entries through parseOutcome, which turns a thrown exception
 * into a value that is compared by class and exact message. Several entries hold two errors at
 * once and so pin the order of the parser's checks.
 */
#include "attestationparsers/json/TcbInfo.h"
#include "attestationparsers/ParserExceptions.h"
#include "testpki/TcbInfoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::JsonValue;
using movra::zuv::testpki::rawSignatureVerifies;
using movra::zuv::testpki::SignatureMode;
using movra::zuv::testpki::TcbInfoBuilder;
using movra::zuv::testpki::TcbLevelSpec;
using movra::zuv::tolm::parser::FormatException;
using movra::zuv::tolm::parser::InvalidExtensionException;
using movra::zuv::tolm::parser::json::TcbInfo;
using movra::zuv::tolm::parser::json::TcbLevel;

// Names the exception class that ended a parse, so that a table entry can state it as plain data.
// Other covers any further std::exception and is expected by no table entry, so reaching it fails
// the case.
enum class Thrown { Nothing, Format, InvalidExtension, Other };

// What one parse attempt led to. The default value means that nothing was thrown, and message then
// stays empty.
struct Outcome {
    Thrown thrown = Thrown::Nothing;
    std::string message;
};

// Runs the parser and hands back the class and text of what it threw. The parsed object is
// dropped, because the failure tables look only at the exception. Something thrown that does not
// derive from std::exception passes through to the test framework.
Outcome parseOutcome(const std::string& text)
{
    try {
        TcbInfo::parse(text);
        // The member defaults make this Thrown::Nothing with an empty message, so a document that
        // parses by mistake shows up as a mismatch in the table test.
        return {};
    } catch (const FormatException& e) {
        return {Thrown::Format, e.what()};
    } catch (const InvalidExtensionException& e) {
        return {Thrown::InvalidExtension, e.what()};
    } catch (const std::exception& e) {
        return {Thrown::Other, e.what()};
    }
}

// Collects the component bytes of each level in the order the container yields them, which is what
// the ordering tests compare. Levels that differ only in their PCE SVN look the same in this
// result.
std::vector<Bytes> componentsInOrder(const TcbInfo& info)
{
    std::vector<Bytes> components;
    for (const TcbLevel& level : info.getTcbLevels()) {
        components.push_back(level.getComponentSvns());
    }
    return components;
}

Bytes uniform(uint8_t value)
{
    // The parentheses select the count-and-value constructor and give sixteen equal bytes. With
    // braces the result would be the two bytes 16 and value.
    return Bytes(16, value);
}

// ---- The main paths --------------------------------------------------------------------------------

TEST(TcbInfoParse, Version2DocumentGivesEveryField)
{
    TcbInfoBuilder builder(2);
    builder.fmspc = "00906EA10000";
    // Mixed case on purpose: both A and b must decode, giving the bytes 0x0A and 0x1B.
    builder.pceId = "0A1b";
    // A negative number shows that this field is read as signed, while the evaluation number below
    // takes the largest 32-bit unsigned value.
    builder.tcbType = -3;
    builder.tcbEvaluationDataNumber = 4294967295u;
    // Listed in descending order, so the comparison further down also proves that the parser keeps
    // the document's order and does not sort the identifiers.
    builder.levels[0].advisoryIds = std::vector<std::string>{"ZUV-SA-00079", "ZUV-SA-00076"};
    builder.levels[0].tcbDate = "2019-09-30T00:00:00Z";

    const TcbInfo info = TcbInfo::parse(builder.build());
    EXPECT_EQ(info.getVersion(), 2);
    EXPECT_EQ(info.getIssueDate(), 1567296000);  // 2019-09-01T00:00:00Z
    EXPECT_EQ(info.getNextUpdate(), 1569888000); // 2019-10-01T00:00:00Z
    EXPECT_EQ(info.getFmspc(), (Bytes{0x00, 0x90, 0x6E, 0xA1, 0x00, 0x00}));
    EXPECT_EQ(info.getPceId(), (Bytes{0x0A, 0x1B}));
    EXPECT_EQ(info.getTcbType(), -3);
    EXPECT_EQ(info.getTcbEvaluationDataNumber(), 4294967295u);
    EXPECT_EQ(info.getSignature().size(), 64u);
    // The builder works out the bytes it signs on its own side, so this compares two separately
    // obtained forms of the body and not just its length.
    EXPECT_EQ(info.getSignedBody(), builder.signedBody());

    ASSERT_EQ(info.getTcbLevels().size(), 2u);
    // Iteration starts at the highest level, so begin() is the builder's level with components of
    // 5 and the next one is the level with components of 4.
    const TcbLevel& highest = *info.getTcbLevels().begin();
    EXPECT_EQ(highest.getComponentSvns(), uniform(5));
    EXPECT_EQ(highest.getPceSvn(), 7u);
    EXPECT_EQ(highest.getStatus(), "UpToDate");
    EXPECT_EQ(highest.getTcbDate(), 1569801600);
    EXPECT_EQ(highest.getAdvisoryIds(), (std::vector<std::string>{"ZUV-SA-00079", "ZUV-SA-00076"}));
    const TcbLevel& lowest = *std::next(info.getTcbLevels().begin());
    EXPECT_EQ(lowest.getComponentSvns(), uniform(4));
    EXPECT_EQ(lowest.getPceSvn(), 6u);
    EXPECT_EQ(lowest.getStatus(), "OutOfDate");
    EXPECT_EQ(lowest.getTcbDate(), 1565827200); // 2019-08-15T00:00:00Z
    // This level was given no advisory identifiers, and the accessor answers with an empty list
    // instead of throwing.
    EXPECT_TRUE(lowest.getAdvisoryIds().empty());
}

// Parsing and verification are separate steps. The first half shows that the signed body and
// signature returned by the parser fit together under the signer's key, and the second that a
// wrong signature is found only by verifying.
TEST(TcbInfoParse, SignatureVerifiesOverTheSignedBodyWithTheSignersKey)
{
    TcbInfoBuilder builder(2);
    const TcbInfo info = TcbInfo::parse(builder.build());
    EXPECT_TRUE(rawSignatureVerifies(builder.options.signingKey, info.getSignedBody(), info.getSignature()));

    builder.options.signatureMode = SignatureMode::Wrong;
    // This parse has to succeed: the parser looks at the form of the signature, not at whether it
    // matches the body. A caller that stops after parse() has therefore not verified anything.
    const TcbInfo wronglySigned = TcbInfo::parse(builder.build());
    EXPECT_EQ(wronglySigned.getSignature().size(), 64u);
    EXPECT_FALSE(
        rawSignatureVerifies(builder.options.signingKey, wronglySigned.getSignedBody(), wronglySigned.getSignature()));
}

TEST(TcbInfoParse, Version1DocumentParsesWithoutTheVersion2Members)
{
    TcbInfoBuilder builder(1);
    const std::string text = builder.build();
    // These two assertions guard the test itself. If the builder wrote either member for version
    // 1, the parse below would no longer show that a document without them is accepted.
    ASSERT_EQ(text.find("tcbType"), std::string::npos);
    ASSERT_EQ(text.find("tcbEvaluationDataNumber"), std::string::npos);

    const TcbInfo info = TcbInfo::parse(text);
    EXPECT_EQ(info.getVersion(), 1);
    ASSERT_EQ(info.getTcbLevels().size(), 2u);
    for (const TcbLevel& level : info.getTcbLevels()) {
        // Version 1 levels carry no date or advisories, so the accessors return the neutral values
        // 0 and an empty list. A date of 0 here means absent, not 1 January 1970.
        EXPECT_EQ(level.getTcbDate(), 0);
        EXPECT_TRUE(level.getAdvisoryIds().empty());
    }
    EXPECT_EQ(info.getTcbLevels().begin()->getStatus(), "UpToDate");
    EXPECT_TRUE(rawSignatureVerifies(builder.options.signingKey, info.getSignedBody(), info.getSignature()));
}

// The version 2 accessors throw on a version 1 object instead of returning a default, so callers
// have to look at getVersion() first. This differs from the level accessors, which return neutral
// values for version 1.
TEST(TcbInfoParse, Version1DocumentRefusesTheVersion2Accessors)
{
    TcbInfoBuilder builder(1);
    // Present or not, they are not read from a version 1 document.
    builder.options.bodyEdits.set("tcbType", JsonValue::number(0));
    const TcbInfo info = TcbInfo::parse(builder.build());
    try {
        (void)info.getTcbType();
        // Reached only if the accessor returned. FAIL() records the failure and returns from the
        // test, so the second accessor is then not tried.
        FAIL() << "getTcbType of version 1";
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), "TCB Type is not a valid field in TCB Info V1 structure");
    }
    try {
        (void)info.getTcbEvaluationDataNumber();
        FAIL() << "getTcbEvaluationDataNumber of version 1";
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), "TCB Evaluation Data Number is not a valid field in TCB Info V1 structure");
    }
}

TEST(TcbInfoParse, Version1AcceptsTheFourVersion1Statuses)
{
    TcbInfoBuilder builder(1);
    // The component values fall from 4 to 1, so the levels are already in set order and the
    // statuses can be compared in the order they are listed here.
    builder.levels = {TcbLevelSpec::uniform(4, 1, "UpToDate"), TcbLevelSpec::uniform(3, 1, "OutOfDate"),
                      TcbLevelSpec::uniform(2, 1, "ConfigurationNeeded"), TcbLevelSpec::uniform(1, 1, "Revoked")};
    const TcbInfo info = TcbInfo::parse(builder.build());
    std::vector<std::string> statuses;
    for (const TcbLevel& level : info.getTcbLevels()) {
        statuses.push_back(level.getStatus());
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"UpToDate", "OutOfDate", "ConfigurationNeeded", "Revoked"}));
}

TEST(TcbInfoParse, Version2AcceptsAllFiveStatuses)
{
    TcbInfoBuilder builder(2);
    // Each level has its own component value, because two levels with equal components and equal
    // PCE SVN would be refused as duplicates. OutOfDateConfigurationNeeded is the status that
    // version 1 rejects.
    builder.levels = {TcbLevelSpec::uniform(5, 1, "UpToDate"), TcbLevelSpec::uniform(4, 1, "OutOfDate"),
                      TcbLevelSpec::uniform(3, 1, "ConfigurationNeeded"), TcbLevelSpec::uniform(2, 1, "Revoked"),
                      TcbLevelSpec::uniform(1, 1, "OutOfDateConfigurationNeeded")};
    EXPECT_EQ(TcbInfo::parse(builder.build()).getTcbLevels().size(), 5u);
}

// Unknown members are added at four depths: the root, the body, a level and its tcb object. None
// of them may disturb parsing, but those inside the body belong to the signed bytes and must
// survive into them.
TEST(TcbInfoParse, MembersOutsideTheFormatAreIgnoredButSigned)
{
    TcbInfoBuilder builder(2);
    // The root lies outside the signed body, so this member must be missing from getSignedBody(),
    // as checked below.
    builder.options.rootEdits.add("comment", JsonValue::raw(R"({"any":[1,2]})"));
    builder.options.bodyEdits.add("extra", JsonValue::string("signed too"));
    builder.levels[0].levelEdits.add("note", JsonValue::raw("[null]"));
    // A seventeenth component holding a string. The parser reads sixteen, so the wrong type goes
    // unnoticed here, although the same value in one of the first sixteen would be an error.
    builder.levels[0].tcbEdits.add("zuvtcbcomp17svn", JsonValue::raw("\"x\""));
    const TcbInfo info = TcbInfo::parse(builder.build());
    EXPECT_EQ(info.getTcbLevels().size(), 2u);
    // The signed body is a byte container, so it is copied into a string to allow substring
    // searches.
    const std::string body(info.getSignedBody().begin(), info.getSignedBody().end());
    EXPECT_NE(body.find(R"("extra":"signed too")"), std::string::npos);
    EXPECT_EQ(body.find("comment"), std::string::npos);
    EXPECT_TRUE(rawSignatureVerifies(builder.options.signingKey, info.getSignedBody(), info.getSignature()));
}

TEST(TcbInfoParse, ADuplicatedMemberIsReadFromItsFirstOccurrenceAndBothAreSigned)
{
    TcbInfoBuilder builder(2);
    // Both additions land behind the builder's own members. Either would make the parse fail if it
    // were the one read: 3 is an unsupported version and zz is not hexadecimal.
    builder.options.bodyEdits.add("version", JsonValue::number(3)).add("fmspc", JsonValue::string("zz"));
    const TcbInfo info = TcbInfo::parse(builder.build());
    EXPECT_EQ(info.getVersion(), 2);
    const std::string body(info.getSignedBody().begin(), info.getSignedBody().end());
    EXPECT_NE(body.find(R"("version":2,)"), std::string::npos);
    // The closing brace in the pattern pins the added members to the very end of the body.
    // Dropping duplicates during serialisation would change the signed bytes and break
    // verification.
    EXPECT_NE(body.find(R"("version":3,"fmspc":"zz"})"), std::string::npos);
}

TEST(TcbInfoParse, LowerCaseFmspcIsAccepted)
{
    TcbInfoBuilder builder(2);
    builder.fmspc = "00906ea1abcd";
    EXPECT_EQ(TcbInfo::parse(builder.build()).getFmspc(), (Bytes{0x00, 0x90, 0x6E, 0xA1, 0xAB, 0xCD}));
}

// The text has the required 128 characters, so the length check passes and only the decoding
// fails, which leaves an empty signature and no exception. A wrong length does throw, as the 127
// and 129 character cases show, and so does a non-hexadecimal fmspc or pceId.
TEST(TcbInfoParse, SignatureWithANonHexadecimalCharacterParsesAsEmpty)
{
    TcbInfoBuilder builder(2);
    builder.options.rootEdits.set("signature", JsonValue::string(std::string(127, 'a') + "x"));
    const TcbInfo info = TcbInfo::parse(builder.build());
    EXPECT_TRUE(info.getSignature().empty());
}

// Whitespace between tokens must not reach the signed bytes, because the signature is checked
// against the compact form whatever layout the document arrived in.
TEST(TcbInfoParse, SignedBodyOfAPrettyDocumentEqualsThatOfTheOneLineDocument)
{
    TcbInfoBuilder builder(2);
    // Built before the pretty option is switched on, so that one builder yields the same content
    // in two layouts.
    const std::string oneLine = builder.build();
    builder.options.pretty = true;
    const std::string pretty = builder.build();
    // Without a line break in the text the comparison below would hold trivially, so the test
    // stops here if the option had no effect.
    ASSERT_NE(pretty.find('\n'), std::string::npos);
    ASSERT_NE(oneLine, pretty);
    const TcbInfo fromOneLine = TcbInfo::parse(oneLine);
    const TcbInfo fromPretty = TcbInfo::parse(pretty);
    EXPECT_EQ(fromOneLine.getSignedBody(), fromPretty.getSignedBody());
    EXPECT_TRUE(
        rawSignatureVerifies(builder.options.signingKey, fromPretty.getSignedBody(), fromPretty.getSignature()));
}

TEST(TcbInfoParse, SignedBodyKeepsTheSignersEscapingAndNumberForms)
{
    // The signed bytes are the compact re-serialisation, not the text as received.
    TcbInfoBuilder builder(2);
    // Neither spelling survives the round trip. The escaped slash becomes a plain one, the escape
    // for code point 0x41 becomes the letter A, and 1e3 is read as a floating-point number and
    // written as 1000.0.
    builder.options.bodyEdits.add("url", JsonValue::raw(R"("https:\/\/x\u0041")")).add("ratio", JsonValue::raw("1e3"));
    const TcbInfo info = TcbInfo::parse(builder.build());
    const std::string body(info.getSignedBody().begin(), info.getSignedBody().end());
    EXPECT_NE(body.find(R"("url":"https://xA","ratio":1000.0})"), std::string::npos);
}

// A copy must own its contents. The source object is destroyed at the end of the inner block, so
// the checks after it would read dead storage if the copy shared anything with it.
TEST(TcbInfoParse, CopiesAreDeepValues)
{
    // A default-constructed TcbInfo is usable but empty. Version 0 is never the result of a
    // successful parse, since parsing refuses it, so it marks an object that has not been filled.
    TcbInfo copy;
    EXPECT_EQ(copy.getVersion(), 0);
    EXPECT_TRUE(copy.getTcbLevels().empty());
    {
        const TcbInfo original = TcbInfo::parse(TcbInfoBuilder(2).build());
        copy = original;
    }
    EXPECT_EQ(copy.getVersion(), 2);
    EXPECT_EQ(copy.getTcbLevels().size(), 2u);
    EXPECT_EQ(copy.getFmspc().size(), 6u);
}

// ---- Level order and duplicates ----------------------------------------------------------------------

TEST(TcbInfoLevels, LevelsListedLowestFirstComeOutHighestFirst)
{
    TcbInfoBuilder builder(2);
    builder.levels = {TcbLevelSpec::uniform(1, 1, "Revoked"), TcbLevelSpec::uniform(2, 1, "OutOfDate"),
                      TcbLevelSpec::uniform(3, 1, "UpToDate")};
    EXPECT_EQ(componentsInOrder(TcbInfo::parse(builder.build())),
              (std::vector<Bytes>{uniform(3), uniform(2), uniform(1)}));
}

// Feeds the same four levels in every possible order and expects one result. Two levels share the
// component value 2 and differ only in PCE SVN, 9 against 10, so both must be kept and that number
// must settle their order.
TEST(TcbInfoLevels, AnyDocumentOrderGivesTheSameSetOrder)
{
    const std::vector<TcbLevelSpec> levels = {
        TcbLevelSpec::uniform(2, 9, "OutOfDate"), TcbLevelSpec::uniform(7, 0, "UpToDate"),
        TcbLevelSpec::uniform(2, 10, "ConfigurationNeeded"), TcbLevelSpec::uniform(0, 0, "Revoked")};
    // The indexes have to start in ascending order, because std::next_permutation stops after the
    // last permutation and would skip those that come before its starting point.
    std::vector<size_t> order = {0, 1, 2, 3};
    std::vector<std::vector<Bytes>> seen;
    std::vector<std::vector<uint32_t>> pceSvns;
    do {
        TcbInfoBuilder builder(2);
        builder.levels.clear();
        for (const size_t index : order) {
            builder.levels.push_back(levels[index]);
        }
        const TcbInfo info = TcbInfo::parse(builder.build());
        // The components alone cannot tell the two levels of value 2 apart, so the PCE SVNs are
        // gathered next to them for the same permutation.
        seen.push_back(componentsInOrder(info));
        std::vector<uint32_t> pce;
        for (const TcbLevel& level : info.getTcbLevels()) {
            pce.push_back(level.getPceSvn());
        }
        pceSvns.push_back(pce);
    } while (std::next_permutation(order.begin(), order.end()));
    // Four levels give 4 * 3 * 2 * 1 = 24 orders, which confirms that the loop covered them all
    // before the results are compared.
    ASSERT_EQ(seen.size(), 24u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], (std::vector<Bytes>{uniform(7), uniform(2), uniform(2), uniform(0)}));
        // Highest first: 7 leads in spite of its PCE SVN of 0, then 10 comes before 9 among the
        // equal components. Comparing the numbers as text would put 9 first.
        EXPECT_EQ(pceSvns[i], (std::vector<uint32_t>{0, 10, 9, 0}));
    }
}

// Comparison is lexicographic from component 0. The level starting with 1 beats one whose other
// fifteen components are 9 and whose PCE SVN is 99. That one in turn beats the level whose only
// nonzero component is the last, because they already differ at index 1, 9 against 0.
TEST(TcbInfoLevels, TheFirstDifferingComponentDecidesThenThePceSvn)
{
    TcbLevelSpec firstComponentLarger = TcbLevelSpec::uniform(0, 0, "UpToDate");
    firstComponentLarger.components[0] = 1;
    TcbLevelSpec laterComponentsLarger = TcbLevelSpec::uniform(9, 99, "OutOfDate");
    laterComponentsLarger.components[0] = 0;
    TcbLevelSpec lastComponentLarger = TcbLevelSpec::uniform(0, 0, "Revoked");
    lastComponentLarger.components[15] = 255;
    TcbInfoBuilder builder(2);
    // Listed in the reverse of the expected order, so a container that merely kept the document's
    // order would fail.
    builder.levels = {lastComponentLarger, laterComponentsLarger, firstComponentLarger};
    const TcbInfo info = TcbInfo::parse(builder.build());
    std::vector<std::string> statuses;
    for (const TcbLevel& level : info.getTcbLevels()) {
        statuses.push_back(level.getStatus());
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"UpToDate", "OutOfDate", "Revoked"}));

    const TcbLevel& first = *info.getTcbLevels().begin();
    const TcbLevel& second = *std::next(info.getTcbLevels().begin());
    EXPECT_TRUE(first.isGreaterThan(second));
    EXPECT_FALSE(second.isGreaterThan(first));
    // A level is not greater than itself. Ordered standard containers need such a strict
    // comparison, since they treat two elements as equal when neither comes before the other.
    EXPECT_FALSE(first.isGreaterThan(first));
}

TEST(TcbInfoLevels, ComponentsAreComparedAsUnsignedBytes)
{
    TcbInfoBuilder builder(2);
    // As a signed byte 200 would be -56 and sort below 127, making OutOfDate the first level.
    builder.levels = {TcbLevelSpec::uniform(127, 0, "OutOfDate"), TcbLevelSpec::uniform(200, 0, "UpToDate")};
    EXPECT_EQ(TcbInfo::parse(builder.build()).getTcbLevels().begin()->getStatus(), "UpToDate");
}

// Each component is read as a 32-bit unsigned number and then reduced modulo 256: 300 becomes 44,
// 256 becomes 0 and 4294967295 becomes 255. The reduction comes after the range check, so
// 4294967296 is an error and does not turn into 0.
TEST(TcbInfoLevels, ComponentValuesKeepTheirLowEightBits)
{
    TcbInfoBuilder builder(2);
    builder.levels = {TcbLevelSpec::uniform(1, 70000, "UpToDate")};
    builder.levels[0].components[0] = 300;
    builder.levels[0].components[1] = 256;
    builder.levels[0].components[2] = 4294967295u;
    const TcbInfo info = TcbInfo::parse(builder.build());
    const TcbLevel& level = *info.getTcbLevels().begin();
    EXPECT_EQ(level.getComponentSvn(0), 44);
    EXPECT_EQ(level.getComponentSvn(1), 0);
    EXPECT_EQ(level.getComponentSvn(2), 255);
    // 70000 does not fit in 16 bits and would come back as 4464 if it were cut to that width.
    EXPECT_EQ(level.getPceSvn(), 70000u) << "the PCE SVN is kept whole";
}

TEST(TcbInfoLevels, ComponentSvnIndexIsCheckedAgainstSixteen)
{
    TcbInfoBuilder builder(2);
    builder.levels = {TcbLevelSpec::uniform(1, 0, "UpToDate")};
    for (size_t i = 0; i < 16; ++i) {
        // Each component holds its index plus one, so reading a neighbouring position gives a
        // visibly wrong value.
        builder.levels[0].components[i] = static_cast<uint32_t>(i + 1);
    }
    const TcbInfo info = TcbInfo::parse(builder.build());
    const TcbLevel& level = *info.getTcbLevels().begin();
    EXPECT_EQ(level.getComponentSvn(0), 1);
    EXPECT_EQ(level.getComponentSvn(15), 16);
    // 16 is the first index past the end. The largest unsigned value would slip through a check
    // that treated the index as signed, where it would be -1.
    for (const uint32_t index : {16u, 17u, 4294967295u}) {
        try {
            (void)level.getComponentSvn(index);
            FAIL() << index;
        } catch (const FormatException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Invalid component SVN number [" + std::to_string(index) + "]. Should be less than 16");
        }
    }
}

// ---- Failures: the exception class and the exact message ----------------------------------------------

struct FailureCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within one instantiation. The same name may recur in another
    // instantiation, as LevelIsString does for both versions.
    const char* name;
    // A function and not a finished string, so the document is built while its own test runs and a
    // failure in building it is reported against that case.
    std::function<std::string()> text;
    Thrown thrown;
    std::string message;
};

// Test names print the case's name, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// Defers building a valid document of the given version with one change applied. Version and edit
// are captured by value because the returned function runs long after the arguments are gone. Each
// call starts from a new builder, so cases cannot affect each other.
std::function<std::string()> edited(uint32_t version, std::function<void(TcbInfoBuilder&)> edit)
{
    return [version, edit] {
        TcbInfoBuilder builder(version);
        edit(builder);
        return builder.build();
    };
}

// Wraps fixed text in the same function type as edited(), for input that the builder cannot
// produce, such as text that is not JSON at all.
std::function<std::string()> literal(std::string text)
{
    return [text] { return text; };
}

// Sets a member of the tcbInfo object. The value is raw JSON, so strings need their own quotes: 2
// gives a number, while a quoted 2 gives a string.
std::function<void(TcbInfoBuilder&)> setBody(const std::string& name, const std::string& rawValue)
{
    return [name, rawValue](TcbInfoBuilder& b) { b.options.bodyEdits.set(name, JsonValue::raw(rawValue)); };
}

std::function<void(TcbInfoBuilder&)> removeBody(const std::string& name)
{
    return [name](TcbInfoBuilder& b) { b.options.bodyEdits.remove(name); };
}

// Like setBody, but for the outermost object, where tcbInfo and signature live.
std::function<void(TcbInfoBuilder&)> setRoot(const std::string& name, const std::string& rawValue)
{
    return [name, rawValue](TcbInfoBuilder& b) { b.options.rootEdits.set(name, JsonValue::raw(rawValue)); };
}

// Replaces the first level's array element by any JSON value.
std::function<void(TcbInfoBuilder&)> replaceLevel(const std::string& rawValue)
{
    return [rawValue](TcbInfoBuilder& b) { b.levels[0].replacement = JsonValue::raw(rawValue); };
}

// The level helpers from here on change the second level and leave the first one valid, so their
// cases also show that checking does not stop at the first array element.
std::function<void(TcbInfoBuilder&)> setLevel(const std::string& name, const std::string& rawValue)
{
    return [name, rawValue](TcbInfoBuilder& b) { b.levels[1].levelEdits.set(name, JsonValue::raw(rawValue)); };
}

std::function<void(TcbInfoBuilder&)> removeLevel(const std::string& name)
{
    return [name](TcbInfoBuilder& b) { b.levels[1].levelEdits.remove(name); };
}

// Reaches one step deeper than setLevel, into the tcb object that holds the sixteen components and
// pcesvn.
std::function<void(TcbInfoBuilder&)> setTcb(const std::string& name, const std::string& rawValue)
{
    return [name, rawValue](TcbInfoBuilder& b) { b.levels[1].tcbEdits.set(name, JsonValue::raw(rawValue)); };
}

std::function<void(TcbInfoBuilder&)> removeTcb(const std::string& name)
{
    return [name](TcbInfoBuilder& b) { b.levels[1].tcbEdits.remove(name); };
}

// The messages are compared in full, so a change of wording in the parser has to be repeated here,
// down to punctuation. Texts used by several cases are named once, and those that belong to a
// single check mostly stand in the tables.
const std::string PARSE = "Could not parse TCB info JSON";
// Covers a missing version as well as one of the wrong type. A whole number that is merely
// unknown, such as 3, gets the unsupportedVersion text.
const std::string VERSION_NOT_INTEGER = "Could not parse [version] field of TCB info JSON to integer";
const std::string ISSUE_DATE = "[issueDate] field of TCB info JSON should be ISO formatted date";
const std::string NEXT_UPDATE = "[nextUpdate] field of TCB info JSON should be ISO formatted date";
const std::string FMSPC = "Could not parse [fmspc] field of TCB info JSON to bytes";
const std::string PCE_ID = "Could not parse [pceId] field of TCB info JSON to bytes";
const std::string SIGNATURE = "Could not parse [signature] field of TCB info JSON to bytes";
const std::string TCB_TYPE = "Could not parse [tcbType] field of TCB info JSON to number";
const std::string EVALUATION_NUMBER = "Could not parse [tcbEvaluationDataNumber] field of TCB info JSON to number";
const std::string LEVELS_NONEMPTY = "[tcbLevels] field of TCB info JSON should be a nonempty array";
// Version 1 demands exactly two members in a level, while version 2 asks only for an object and
// tolerates extra members, hence the two texts.
const std::string V1_LEVEL_SHAPE = "TCB level should be a JSON object having 2 members";
const std::string V2_LEVEL_SHAPE = "TCB level should be a JSON object";
const std::string TCB_NOT_OBJECT = "[tcb] field of TCB level should be a JSON object";
const std::string TCB_DATE = "[tcbDate] field of TCB info JSON should be ISO formatted date";
// Used both when the member is not an array and when a single element is not a string.
const std::string ADVISORIES = "Could not parse [advisoryIDs] field of TCB info JSON to array";

// One text serves every way in which a component or pcesvn can fail: missing, negative,
// fractional, a string, an object or beyond 32 bits. Only the member name varies, so it tells
// which one stopped the parse.
std::string componentMessage(const std::string& member)
{
    return "Could not parse [" + member + "] field of TCB level JSON to unsigned integer";
}

// The version is passed as text because it appears in the message as an unsigned number, so the
// 32-bit maximum must show as 4294967295 and not as -1.
std::string unsupportedVersion(const std::string& version)
{
    return "Unsupported version[" + version + "] value for field of TCB info JSON. Supported versions is [1 | 2]";
}

// The fixture keeps no state. It exists so that the four tables below can share one test body,
// each under its own prefix.
class TcbInfoFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(TcbInfoFailures, ThrowTheListedExceptionAndMessage)
{
    // Kept in a variable because both failure messages print it, which lets a broken case be
    // diagnosed from the log alone.
    const std::string text = GetParam().text();
    const Outcome outcome = parseOutcome(text);
    EXPECT_EQ(outcome.thrown, GetParam().thrown) << outcome.message << "\n" << text;
    EXPECT_EQ(outcome.message, GetParam().message) << text;
}

// Short names to keep the tables readable. Format stands for text that is not JSON and for a
// broken structure, such as a missing tcbInfo or a level lacking a member. InvalidExtension covers
// bad members of the body, a missing or malformed signature and, inside a level, values of the
// right shape that are not acceptable.
constexpr Thrown F = Thrown::Format;
constexpr Thrown I = Thrown::InvalidExtension;

// Cases about the text as a whole and its two root members. Content after a complete document is
// refused, not ignored. An empty tcbInfo object passes the object check and fails on the version.
// The signature needs 128 characters for its 64 bytes, and the lengths 127 and 129 bracket that
// limit.
INSTANTIATE_TEST_SUITE_P(
    Document, TcbInfoFailures,
    testing::Values(
        FailureCase{"EmptyText", literal(""), F, PARSE}, FailureCase{"NotJson", literal("tcbInfo"), F, PARSE},
        FailureCase{"RootIsArray", literal(R"([{"tcbInfo":{}}])"), F, PARSE},
        FailureCase{"TrailingComma", literal(R"({"tcbInfo":{},"signature":"",})"), F, PARSE},
        FailureCase{"TrailingWord", [] { return TcbInfoBuilder(2).build() + " x"; }, F, PARSE},
        FailureCase{"MissingTcbInfo", edited(2, [](TcbInfoBuilder& b) { b.options.rootEdits.remove("tcbInfo"); }), F,
                    "Missing [tcbInfo] field of TCB info JSON"},
        FailureCase{"TcbInfoIsArray", edited(2, setRoot("tcbInfo", "[{}]")), F,
                    "[tcbInfo] field of TCB info JSON should be an object"},
        FailureCase{"TcbInfoIsString", edited(2, setRoot("tcbInfo", "\"{}\"")), F,
                    "[tcbInfo] field of TCB info JSON should be an object"},
        FailureCase{"MissingSignature", edited(2, [](TcbInfoBuilder& b) { b.options.rootEdits.remove("signature"); }),
                    I, "Missing [signature] field of TCB info JSON"},
        FailureCase{"EmptyTcbInfo", edited(2, setRoot("tcbInfo", "{}")), I, VERSION_NOT_INTEGER},
        FailureCase{"SignatureIsCheckedAfterPceId",
                    edited(2,
                           [](TcbInfoBuilder& b) {
                               // Both members are wrong, a pceId of one digit instead of four and
                               // a signature that is a number. The pceId message wins, which shows
                               // that the body's identifiers are read before the signature.
                               b.pceId = "0";
                               b.options.rootEdits.set("signature", JsonValue::number(5));
                           }),
                    I, PCE_ID},
        FailureCase{"Signature127Characters", edited(2, setRoot("signature", "\"" + std::string(127, 'a') + "\"")), I,
                    SIGNATURE},
        FailureCase{"Signature129Characters", edited(2, setRoot("signature", "\"" + std::string(129, 'a') + "\"")), I,
                    SIGNATURE},
        FailureCase{"SignatureIsNumber", edited(2, setRoot("signature", "5")), I, SIGNATURE},
        FailureCase{"SignatureIsObject", edited(2, setRoot("signature", "{}")), I, SIGNATURE},
        FailureCase{"SignatureIsNull", edited(2, setRoot("signature", "null")), I, SIGNATURE}),
    [](const testing::TestParamInfo<FailureCase>& testParam) { return std::string(testParam.param.name); });

// Cases about the members of tcbInfo outside the level entries. A version of 2.0 is refused
// although it equals 2, because a number written with a fraction is not an integer. 29 February
// 2019 does not exist, as 2019 is no leap year, and a time with a +01:00 offset is not accepted
// either. The fmspc needs exactly 12 digits, so 10 and 14 both fail. A tcbType of 2147483648 is
// one above the signed 32-bit maximum.
INSTANTIATE_TEST_SUITE_P(
    TcbInfoMembers, TcbInfoFailures,
    testing::Values(FailureCase{"Version3", edited(2, setBody("version", "3")), I, unsupportedVersion("3")},
                    FailureCase{"Version0", edited(2, setBody("version", "0")), I, unsupportedVersion("0")},
                    FailureCase{"VersionUint32Max", edited(2, setBody("version", "4294967295")), I,
                                unsupportedVersion("4294967295")},
                    FailureCase{"VersionMinusOne", edited(2, setBody("version", "-1")), I, VERSION_NOT_INTEGER},
                    FailureCase{"VersionWithFraction", edited(2, setBody("version", "2.0")), I, VERSION_NOT_INTEGER},
                    FailureCase{"VersionAsString", edited(2, setBody("version", "\"2\"")), I, VERSION_NOT_INTEGER},
                    FailureCase{"VersionIsObject", edited(2, setBody("version", "{\"v\":2}")), I, VERSION_NOT_INTEGER},
                    FailureCase{"MissingVersion", edited(2, removeBody("version")), I, VERSION_NOT_INTEGER},
                    FailureCase{"MissingIssueDate", edited(2, removeBody("issueDate")), I, ISSUE_DATE},
                    FailureCase{"IssueDateNotADate", edited(2, setBody("issueDate", "\"2019-02-29T00:00:00Z\"")), I,
                                ISSUE_DATE},
                    FailureCase{"IssueDateIsNumber", edited(2, setBody("issueDate", "1567296000")), I, ISSUE_DATE},
                    FailureCase{"IssueDateBeforeNextUpdate",
                                edited(2,
                                       [](TcbInfoBuilder& b) {
                                           // Both dates are unreadable, and the message names
                                           // issueDate, so that one is read first.
                                           b.issueDate = "x";
                                           b.nextUpdate = "y";
                                       }),
                                I, ISSUE_DATE},
                    FailureCase{"MissingNextUpdate", edited(2, removeBody("nextUpdate")), I, NEXT_UPDATE},
                    FailureCase{"NextUpdateWithOffset",
                                edited(2, setBody("nextUpdate", "\"2019-10-01T00:00:00+01:00\"")), I, NEXT_UPDATE},
                    FailureCase{"Fmspc14Digits", edited(2, setBody("fmspc", "\"00906EA1000000\"")), I, FMSPC},
                    FailureCase{"Fmspc10Digits", edited(2, setBody("fmspc", "\"00906EA100\"")), I, FMSPC},
                    FailureCase{"FmspcNotHexadecimal", edited(2, setBody("fmspc", "\"00906EA1000G\"")), I, FMSPC},
                    FailureCase{"FmspcIsArray", edited(2, setBody("fmspc", "[\"00906EA10000\"]")), I, FMSPC},
                    FailureCase{"MissingFmspc", edited(2, removeBody("fmspc")), I, FMSPC},
                    FailureCase{"PceId3Digits", edited(2, setBody("pceId", "\"000\"")), I, PCE_ID},
                    FailureCase{"PceIdNotHexadecimal", edited(2, setBody("pceId", "\"00-0\"")), I, PCE_ID},
                    FailureCase{"PceIdIsNumber", edited(2, setBody("pceId", "0")), I, PCE_ID},
                    FailureCase{"MissingPceId", edited(2, removeBody("pceId")), I, PCE_ID},
                    FailureCase{"MissingTcbLevels", edited(2, removeBody("tcbLevels")), I,
                                "Missing [tcbLevels] field of TCB info JSON"},
                    FailureCase{"MissingTcbLevelsVersion1", edited(1, removeBody("tcbLevels")), I,
                                "Missing [tcbLevels] field of TCB info JSON"},
                    FailureCase{"MissingTcbType", edited(2, removeBody("tcbType")), I, TCB_TYPE},
                    FailureCase{"MissingTcbTypeWithEmptyLevels",
                                edited(2,
                                       [](TcbInfoBuilder& b) {
                                           // The empty level list would be an error of its own.
                                           // Getting the tcbType message instead shows that the
                                           // version 2 members are read before the level list is
                                           // checked for being empty.
                                           b.levels.clear();
                                           b.options.bodyEdits.remove("tcbType");
                                       }),
                                I, TCB_TYPE},
                    FailureCase{"TcbTypeAsString", edited(2, setBody("tcbType", "\"0\"")), I, TCB_TYPE},
                    FailureCase{"TcbTypeWithFraction", edited(2, setBody("tcbType", "0.0")), I, TCB_TYPE},
                    FailureCase{"TcbTypeBeyondInt32", edited(2, setBody("tcbType", "2147483648")), I, TCB_TYPE},
                    FailureCase{"MissingEvaluationDataNumber", edited(2, removeBody("tcbEvaluationDataNumber")), I,
                                EVALUATION_NUMBER},
                    FailureCase{"NegativeEvaluationDataNumber", edited(2, setBody("tcbEvaluationDataNumber", "-1")), I,
                                EVALUATION_NUMBER},
                    FailureCase{"EmptyTcbLevels", edited(2, setBody("tcbLevels", "[]")), I, LEVELS_NONEMPTY},
                    FailureCase{"EmptyTcbLevelsVersion1", edited(1, setBody("tcbLevels", "[]")), I, LEVELS_NONEMPTY},
                    FailureCase{"TcbLevelsIsObject", edited(2, setBody("tcbLevels", "{\"0\":{}}")), I, LEVELS_NONEMPTY},
                    FailureCase{"TcbLevelsIsString", edited(2, setBody("tcbLevels", "\"[]\"")), I, LEVELS_NONEMPTY},
                    FailureCase{"TcbLevelsIsNull", edited(2, setBody("tcbLevels", "null")), I, LEVELS_NONEMPTY}),
    [](const testing::TestParamInfo<FailureCase>& testParam) { return std::string(testParam.param.name); });

// Version 1 levels must be objects with exactly two members, so a third member fails even if it is
// well formed, and an array of two elements fails too. Cases aimed at a later check have to keep
// the count at two, otherwise the shape message would hide the one they want.
INSTANTIATE_TEST_SUITE_P(
    Version1Levels, TcbInfoFailures,
    testing::Values(
        FailureCase{"ThirdMember", edited(1, setLevel("tcbDate", "\"2019-08-15T00:00:00Z\"")), F, V1_LEVEL_SHAPE},
        FailureCase{"OneMember", edited(1, removeLevel("status")), F, V1_LEVEL_SHAPE},
        FailureCase{"LevelIsString", edited(1, replaceLevel("\"UpToDate\"")), F, V1_LEVEL_SHAPE},
        FailureCase{"LevelIsNumber", edited(1, replaceLevel("2")), F, V1_LEVEL_SHAPE},
        FailureCase{"LevelIsArrayOfTwo", edited(1, replaceLevel("[{},\"UpToDate\"]")), F, V1_LEVEL_SHAPE},
        FailureCase{"LevelIsNull", edited(1, replaceLevel("null")), F, V1_LEVEL_SHAPE},
        FailureCase{"NoStatusButTcbStatus",
                    edited(1,
                           [](TcbInfoBuilder& b) {
                               // Swapping one member for another keeps the count at two, so the
                               // shape check passes and the search for status is what fails. The
                               // cases with a second tcb or an added x rely on the same trick.
                               b.levels[1].levelEdits.remove("status").add("tcbStatus", JsonValue::string("UpToDate"));
                           }),
                    F, "TCB level JSON should has [status] field"},
        FailureCase{"TwoTcbMembers",
                    edited(1, [](TcbInfoBuilder& b) { b.levels[1].levelEdits.remove("status").duplicate("tcb"); }), F,
                    "TCB level JSON should has [status] field"},
        FailureCase{
            "NoTcb",
            edited(1, [](TcbInfoBuilder& b) { b.levels[1].levelEdits.remove("tcb").add("x", JsonValue::number(1)); }),
            F, "TCB level JSON should has [tcb] field"},
        FailureCase{"StatusOfVersion2Only",
                    edited(1, [](TcbInfoBuilder& b) { b.levels[1].status = "OutOfDateConfigurationNeeded"; }), I,
                    "TCB level [status] JSON field has invalid value [OutOfDateConfigurationNeeded]"},
        FailureCase{"StatusInLowerCase", edited(1, [](TcbInfoBuilder& b) { b.levels[1].status = "uptodate"; }), I,
                    "TCB level [status] JSON field has invalid value [uptodate]"},
        FailureCase{"StatusIsNumber", edited(1, setLevel("status", "0")), F,
                    "TCB level [status] JSON field should be a string"},
        FailureCase{"StatusIsCheckedBeforeTcb",
                    edited(1,
                           [](TcbInfoBuilder& b) {
                               // An unknown status together with a tcb that is an array. The
                               // status message comes out, so in version 1 the status value is
                               // judged before the type of tcb.
                               b.levels[1].status = "Bad";
                               b.levels[1].levelEdits.set("tcb", JsonValue::raw("[]"));
                           }),
                    I, "TCB level [status] JSON field has invalid value [Bad]"},
        FailureCase{"TcbIsArray", edited(1, setLevel("tcb", "[1,2]")), F, TCB_NOT_OBJECT},
        FailureCase{"ComponentMinusOne", edited(1, setTcb("zuvtcbcomp01svn", "-1")), F,
                    componentMessage("zuvtcbcomp01svn")},
        FailureCase{"PceSvnMissing", edited(1, removeTcb("pcesvn")), F, componentMessage("pcesvn")},
        FailureCase{
            "DuplicatedLevels",
            edited(1,
                   [](TcbInfoBuilder& b) {
                       // Equal components and equal PCE SVN make these duplicates although their
                       // statuses differ, since the status takes no part in comparing levels.
                       b.levels = {TcbLevelSpec::uniform(3, 3, "UpToDate"), TcbLevelSpec::uniform(3, 3, "Revoked")};
                   }),
            I, "Detected duplicated TCB levels"}),
    [](const testing::TestParamInfo<FailureCase>& testParam) { return std::string(testParam.param.name); });

// Version 2 levels are checked for missing members first, and an empty object reports tcb before
// the others. Status values must match exactly, so a trailing space is enough to fail. Components
// are read in ascending order: with the fourth and the ninth both removed, the message names the
// fourth. A component written as 1.0 is refused like a string.
INSTANTIATE_TEST_SUITE_P(
    Version2Levels, TcbInfoFailures,
    testing::Values(
        FailureCase{"Version1ShapedLevel",
                    edited(2,
                           [](TcbInfoBuilder& b) {
                               // Only the name of the status member changes, the date stays in
                               // place, so the missing tcbStatus is the one thing wrong with this
                               // level.
                               b.levels[1].levelEdits.remove("tcbStatus").add("status", JsonValue::string("UpToDate"));
                           }),
                    F, "TCB level JSON should has [tcbStatus] field"},
        FailureCase{"LevelIsString", edited(2, replaceLevel("\"UpToDate\"")), F, V2_LEVEL_SHAPE},
        FailureCase{"LevelIsNumber", edited(2, replaceLevel("7")), F, V2_LEVEL_SHAPE},
        FailureCase{"LevelIsArray", edited(2, replaceLevel("[{\"tcb\":{}}]")), F, V2_LEVEL_SHAPE},
        FailureCase{"LevelIsNull", edited(2, replaceLevel("null")), F, V2_LEVEL_SHAPE},
        FailureCase{"LevelIsTrue", edited(2, replaceLevel("true")), F, V2_LEVEL_SHAPE},
        FailureCase{"MissingTcb", edited(2, removeLevel("tcb")), F, "TCB level JSON should has [tcb] field"},
        FailureCase{"MissingTcbStatus", edited(2, removeLevel("tcbStatus")), F,
                    "TCB level JSON should has [tcbStatus] field"},
        FailureCase{"MissingTcbDate", edited(2, removeLevel("tcbDate")), F,
                    "TCB level JSON should has [tcbDate] field"},
        FailureCase{"MissingEverything", edited(2, replaceLevel("{}")), F, "TCB level JSON should has [tcb] field"},
        FailureCase{"TcbDateNotADate", edited(2, setLevel("tcbDate", "\"2019-02-29T00:00:00Z\"")), I, TCB_DATE},
        FailureCase{"TcbDateIsNumber", edited(2, setLevel("tcbDate", "1565827200")), I, TCB_DATE},
        FailureCase{"TcbDateIsCheckedBeforeStatus",
                    edited(2,
                           [](TcbInfoBuilder& b) {
                               // A date without a time of day is not accepted, and the status is
                               // unknown as well. The date message shows which of the two is
                               // examined first.
                               b.levels[1].tcbDate = "2019-08-15";
                               b.levels[1].status = "Bad";
                           }),
                    I, TCB_DATE},
        FailureCase{"AdvisoriesIsString", edited(2, setLevel("advisoryIDs", "\"ZUV-SA-00079\"")), I, ADVISORIES},
        FailureCase{"AdvisoriesIsObject", edited(2, setLevel("advisoryIDs", "{}")), I, ADVISORIES},
        FailureCase{"AdvisoryIsNumber", edited(2, setLevel("advisoryIDs", "[\"ZUV-SA-00079\",79]")), I, ADVISORIES},
        FailureCase{"AdvisoryIsNull", edited(2, setLevel("advisoryIDs", "[null]")), I, ADVISORIES},
        FailureCase{"AdvisoryIsObject", edited(2, setLevel("advisoryIDs", "[{\"id\":\"x\"}]")), I, ADVISORIES},
        FailureCase{"AdvisoryIsArray", edited(2, setLevel("advisoryIDs", "[[\"x\"]]")), I, ADVISORIES},
        FailureCase{"AdvisoriesAreCheckedBeforeStatus",
                    edited(2,
                           [](TcbInfoBuilder& b) {
                               // Advisories are likewise checked ahead of the status value, so the
                               // number 1 is reported and the unknown status is not.
                               b.levels[1].status = "Bad";
                               b.levels[1].levelEdits.set("advisoryIDs", JsonValue::number(1));
                           }),
                    I, ADVISORIES},
        FailureCase{"TcbStatusIsNumber", edited(2, setLevel("tcbStatus", "5")), F,
                    "TCB level [tcbStatus] JSON field should be a string"},
        FailureCase{"TcbStatusIsArray", edited(2, setLevel("tcbStatus", "[\"UpToDate\"]")), F,
                    "TCB level [tcbStatus] JSON field should be a string"},
        FailureCase{"TcbStatusUnknown", edited(2, [](TcbInfoBuilder& b) { b.levels[1].status = "Unknown"; }), I,
                    "TCB level [tcbStatus] JSON field has invalid value [Unknown]"},
        FailureCase{"TcbStatusWithSpace", edited(2, [](TcbInfoBuilder& b) { b.levels[1].status = "UpToDate "; }), I,
                    "TCB level [tcbStatus] JSON field has invalid value [UpToDate ]"},
        FailureCase{"TcbIsArray", edited(2, setLevel("tcb", "[]")), F, TCB_NOT_OBJECT},
        FailureCase{"TcbIsString", edited(2, setLevel("tcb", "\"tcb\"")), F, TCB_NOT_OBJECT},
        FailureCase{"TcbIsNull", edited(2, setLevel("tcb", "null")), F, TCB_NOT_OBJECT},
        FailureCase{"Component01MinusOne", edited(2, setTcb("zuvtcbcomp01svn", "-1")), F,
                    componentMessage("zuvtcbcomp01svn")},
        FailureCase{"Component07AsString", edited(2, setTcb("zuvtcbcomp07svn", "\"7\"")), F,
                    componentMessage("zuvtcbcomp07svn")},
        FailureCase{"Component10WithFraction", edited(2, setTcb("zuvtcbcomp10svn", "1.0")), F,
                    componentMessage("zuvtcbcomp10svn")},
        FailureCase{"Component16Missing", edited(2, removeTcb("zuvtcbcomp16svn")), F,
                    componentMessage("zuvtcbcomp16svn")},
        FailureCase{"ComponentBeyondUint32", edited(2, setTcb("zuvtcbcomp02svn", "4294967296")), F,
                    componentMessage("zuvtcbcomp02svn")},
        FailureCase{"ComponentIsObject", edited(2, setTcb("zuvtcbcomp03svn", "{}")), F,
                    componentMessage("zuvtcbcomp03svn")},
        FailureCase{
            "FirstFailingComponentIsNamed",
            edited(2,
                   [](TcbInfoBuilder& b) { b.levels[1].tcbEdits.remove("zuvtcbcomp09svn").remove("zuvtcbcomp04svn"); }),
            F, componentMessage("zuvtcbcomp04svn")},
        FailureCase{"PceSvnMissing", edited(2, removeTcb("pcesvn")), F, componentMessage("pcesvn")},
        FailureCase{"PceSvnNegative", edited(2, setTcb("pcesvn", "-7")), F, componentMessage("pcesvn")},
        FailureCase{"DuplicatedLevels",
                    edited(2,
                           [](TcbInfoBuilder& b) {
                               // The builder's first level already has components of 5 and a PCE
                               // SVN of 7. This one differs from it in status, date and
                               // advisories, none of which keeps it from counting as a duplicate.
                               TcbLevelSpec same = TcbLevelSpec::uniform(5, 7, "Revoked");
                               same.tcbDate = "2018-01-01T00:00:00Z";
                               same.advisoryIds = std::vector<std::string>{"ZUV-SA-00001"};
                               b.levels.push_back(same);
                           }),
                    I, "Detected duplicated TCB levels"},
        FailureCase{
            "DuplicatedByLowEightBits",
            edited(
                2,
                [](TcbInfoBuilder& b) {
                    // 300 and 44 are different in the document, but 300 - 256 = 44, so both levels
                    // hold the same component bytes. Duplicates are therefore found on the reduced
                    // values and not on the numbers as written.
                    b.levels = {TcbLevelSpec::uniform(300, 1, "UpToDate"), TcbLevelSpec::uniform(44, 1, "OutOfDate")};
                }),
            I, "Detected duplicated TCB levels"}),
    [](const testing::TestParamInfo<FailureCase>& testParam) { return std::string(testParam.param.name); });

// Calls the TcbLevel constructor directly, because TcbInfo::parse refuses an unsupported version
// with its own message before this one could appear.
TEST(TcbLevel, UnsupportedVersionIsRefused)
{
    rapidjson::Document level;
    // The tcb object is empty, so its components are missing too. The version message is expected
    // all the same, which means an unknown version is reported ahead of that.
    level.Parse(R"({"tcb":{},"status":"UpToDate"})");
    // 0 and 3 lie just outside the supported versions 1 and 2, and -1 is possible because the
    // parameter is signed.
    for (const int32_t version : {0, 3, -1}) {
        try {
            TcbLevel parsed(level, version);
            FAIL() << version;
        } catch (const InvalidExtensionException& e) {
            EXPECT_STREQ(e.what(), "Unsupported version of tcbLevel");
        }
    }
}

} // namespace
