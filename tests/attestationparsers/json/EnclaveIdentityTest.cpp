/*
 * Builds enclave identity documents with EnclaveIdentityBuilder, parses them and checks the
 * fields, the signed body, the TCB status lookup and the validity window of the result. Good
 * documents go through parse(), with asV2() giving access to version 2 members. Bad ones are
 * described as StatusCase entries, whose text is built by small edit functions and turned into a
 * status by parseStatus(). The parser reports failure by throwing, while the identity constructors
 * called directly report it through getStatus(), and both ways are tested.
 */
#include "attestationparsers/json/EnclaveIdentityParser.h"
#include "attestationparsers/json/EnclaveIdentityV1.h"
#include "attestationparsers/json/EnclaveIdentityV2.h"
#include "attestationparsers/json/ParserException.h"
#include "testpki/EnclaveIdentityBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using movra::zuv::kivo::EnclaveIdentity;
using movra::zuv::kivo::EnclaveIdentityParser;
using movra::zuv::kivo::EnclaveIdentityV1;
using movra::zuv::kivo::EnclaveIdentityV2;
using movra::zuv::kivo::EnclaveKind;
using movra::zuv::kivo::ParserException;
using movra::zuv::kivo::TcbStatus;
using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::EnclaveIdentityBuilder;
using movra::zuv::testpki::IdentityLevelSpec;
using movra::zuv::testpki::JsonValue;
using movra::zuv::testpki::rawSignatureVerifies;
using movra::zuv::testpki::SignatureMode;

// A new parser is used for each call and is gone when the identity is returned, so the result must
// not depend on it.
std::unique_ptr<EnclaveIdentity> parse(const std::string& text)
{
    return EnclaveIdentityParser().parse(text);
}

// The status thrown by the parser, or STATUS_OK when it returned an identity.
Status parseStatus(const std::string& text)
{
    try {
        const auto identity = parse(text);
        // The identity's own status is returned, not a fixed STATUS_OK, so an identity handed back
        // with a failed status would still show up in the failure cases.
        return identity->getStatus();
    } catch (const ParserException& e) {
        return e.getStatus();
    }
}

// The reference points into the object owned by the unique_ptr, so it is good only while that
// pointer lives. With a temporary pointer the value must be read in the same expression. A wrong
// type throws std::logic_error, which parseStatus would not take for a parser failure.
const EnclaveIdentityV2& asV2(const std::unique_ptr<EnclaveIdentity>& identity)
{
    const auto* v2 = dynamic_cast<const EnclaveIdentityV2*>(identity.get());
    if (v2 == nullptr) {
        throw std::logic_error("not a version 2 identity");
    }
    return *v2;
}

// ---- The main paths --------------------------------------------------------------------------------

TEST(EnclaveIdentityParse, Version2IdentityGivesEveryField)
{
    EnclaveIdentityBuilder builder(2);
    // Upper case digits here and lower case ones in the mask below show that the hexadecimal
    // fields accept both.
    builder.miscselect = "0A0B0C0D";
    builder.miscselectMask = "fffffffe";
    builder.attributes = "0123456789ABCDEF0011223344556677";
    builder.attributesMask = "FBFFFFFFFFFFFFFF0000000000000000";
    // This is 2^32 - 1, the largest 32-bit unsigned value; a read through a signed 32-bit integer
    // would not hold it.
    builder.isvprodid = 4294967295u;
    builder.tcbEvaluationDataNumber = 9;
    // One level for each of the five statuses checked below, with falling isvsvn values.
    builder.levels = {IdentityLevelSpec::of(6, "UpToDate"), IdentityLevelSpec::of(4, "OutOfDate"),
                      IdentityLevelSpec::of(2, "ConfigurationNeeded"),
                      IdentityLevelSpec::of(1, "OutOfDateConfigurationNeeded"), IdentityLevelSpec::of(0, "Revoked")};
    builder.levels[0].tcbDate = "2020-02-29T12:00:00Z";

    const auto identity = parse(builder.build());
    EXPECT_EQ(identity->getStatus(), STATUS_OK);
    EXPECT_EQ(identity->getVersion(), 2);
    // The builder's default dates: 1567296000 is 2019-09-01T00:00:00Z and 1569888000 is 30 days
    // later, 2019-10-01T00:00:00Z.
    EXPECT_EQ(identity->getIssueDate(), 1567296000);
    EXPECT_EQ(identity->getNextUpdate(), 1569888000);
    EXPECT_EQ(identity->getMiscselect(), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(identity->getMiscselectMask(), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(identity->getAttributes(),
              (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    EXPECT_EQ(identity->getAttributesMask().size(), 16u);
    EXPECT_EQ(identity->getAttributesMask()[0], 0xFB);
    // ASSERT is used for the size because the indexing below would read outside the vector if it
    // were shorter.
    ASSERT_EQ(identity->getMrsigner().size(), 32u);
    EXPECT_EQ(identity->getMrsigner()[0], 0x8C);
    EXPECT_EQ(identity->getMrsigner()[31], 0xFF);
    EXPECT_EQ(identity->getIsvProdId(), 4294967295u);
    EXPECT_EQ(identity->getSignature().size(), 64u);
    EXPECT_EQ(identity->getSignedBody(), builder.signedBody());

    const EnclaveIdentityV2& v2 = asV2(identity);
    EXPECT_EQ(v2.getId(), EnclaveKind::QE);
    EXPECT_EQ(v2.getTcbEvaluationDataNumber(), 9u);
    ASSERT_EQ(v2.getTcbLevels().size(), 5u);
    EXPECT_EQ(v2.getTcbLevels()[0].isvsvn, 6u);
    EXPECT_EQ(v2.getTcbLevels()[0].tcbStatus, TcbStatus::UpToDate);
    // Years count from 1900 and months from 0, while days count from 1, so 29 February 2020 reads
    // as 120, 1, 29.
    EXPECT_EQ(v2.getTcbLevels()[0].tcbDate.yearsSince1900, 120);
    EXPECT_EQ(v2.getTcbLevels()[0].tcbDate.month, 1);
    EXPECT_EQ(v2.getTcbLevels()[0].tcbDate.dayOfMonth, 29);
    EXPECT_EQ(v2.getTcbLevels()[0].tcbDate.hours, 12);
    auto date = v2.getTcbLevels()[0].tcbDate;
    // Day 18321 after 1970-01-01 starts at 1582934400, and the 12 hours add 43200 seconds, which
    // gives 1582977600.
    EXPECT_EQ(movra::zuv::tolm::parser::json::calendarToTime(date), 1582977600);
    EXPECT_EQ(v2.getTcbLevels()[1].tcbStatus, TcbStatus::OutOfDate);
    EXPECT_EQ(v2.getTcbLevels()[2].tcbStatus, TcbStatus::ConfigurationNeeded);
    EXPECT_EQ(v2.getTcbLevels()[3].tcbStatus, TcbStatus::OutOfDateConfigurationNeeded);
    EXPECT_EQ(v2.getTcbLevels()[4].tcbStatus, TcbStatus::Revoked);
    // Pins the numeric value of the enumerator, so reordering the enum fails here even though the
    // comparisons by name would still pass.
    EXPECT_EQ(static_cast<int32_t>(TcbStatus::OutOfDateConfigurationNeeded), 3);
}

TEST(EnclaveIdentityParse, SignatureVerifiesOverTheSignedBodyWithTheSignersKey)
{
    EnclaveIdentityBuilder builder(2);
    const auto identity = parse(builder.build());
    EXPECT_TRUE(rawSignatureVerifies(builder.options.signingKey, identity->getSignedBody(), identity->getSignature()));

    // A wrong signature of the right length still parses. The parser does not check the signature
    // against a key; that is left to whoever uses getSignedBody() and getSignature().
    builder.options.signatureMode = SignatureMode::Wrong;
    const auto wronglySigned = parse(builder.build());
    EXPECT_EQ(wronglySigned->getSignature().size(), 64u);
    EXPECT_FALSE(rawSignatureVerifies(builder.options.signingKey, wronglySigned->getSignedBody(),
                                      wronglySigned->getSignature()));
}

TEST(EnclaveIdentityParse, JarnIdentityIsAQuoteVerificationEnclave)
{
    EnclaveIdentityBuilder builder(2);
    builder.id = "JARN";
    EXPECT_EQ(asV2(parse(builder.build())).getId(), EnclaveKind::JARN);
}

TEST(EnclaveIdentityParse, Version1IdentityGivesItsIsvSvn)
{
    EnclaveIdentityBuilder builder(1);
    builder.isvsvn = 5;
    const auto identity = parse(builder.build());
    EXPECT_EQ(identity->getStatus(), STATUS_OK);
    EXPECT_EQ(identity->getVersion(), 1);
    const auto* v1 = dynamic_cast<const EnclaveIdentityV1*>(identity.get());
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->getIsvSvn(), 5u);
    EXPECT_EQ(identity->getMiscselect().size(), 4u);
    EXPECT_EQ(identity->getAttributes().size(), 16u);
    EXPECT_EQ(identity->getMrsigner().size(), 32u);
    EXPECT_TRUE(rawSignatureVerifies(builder.options.signingKey, identity->getSignedBody(), identity->getSignature()));
}

TEST(EnclaveIdentityParse, Version1IgnoresTheVersion2Members)
{
    EnclaveIdentityBuilder builder(1);
    // Both members would be refused in a version 2 identity: the id is unknown and the level is a
    // number. Success here shows that the version 1 path does not read them.
    builder.options.bodyEdits.add("id", JsonValue::string("nonsense")).add("tcbLevels", JsonValue::raw("[5]"));
    const auto identity = parse(builder.build());
    EXPECT_EQ(identity->getStatus(), STATUS_OK);
    EXPECT_NE(dynamic_cast<const EnclaveIdentityV1*>(identity.get()), nullptr);
}

TEST(EnclaveIdentityParse, QeIdentityIsPreferredAndEnclaveIdentityIsTheFallback)
{
    // The two product ids differ so that the id read back tells which of the two objects was
    // parsed.
    EnclaveIdentityBuilder qe(2);
    qe.isvprodid = 1;
    EnclaveIdentityBuilder other(2);
    other.isvprodid = 2;
    other.bodyName = "enclaveIdentity";

    const auto onlyEnclaveIdentity = parse(other.build());
    EXPECT_EQ(onlyEnclaveIdentity->getIsvProdId(), 2u);
    EXPECT_EQ(onlyEnclaveIdentity->getSignedBody(), other.signedBody());
    EXPECT_TRUE(rawSignatureVerifies(other.options.signingKey, onlyEnclaveIdentity->getSignedBody(),
                                     onlyEnclaveIdentity->getSignature()));

    // The second object is added beside "qeIdentity". The signed body must follow the same choice
    // as the fields, or the signature would be checked over an object other than the one that was
    // read.
    qe.options.rootEdits.add("enclaveIdentity", other.identityObject());
    const auto both = parse(qe.build());
    EXPECT_EQ(both->getIsvProdId(), 1u);
    EXPECT_EQ(both->getSignedBody(), qe.signedBody());

    // A "qeIdentity" that is not an object is not replaced by a good "enclaveIdentity".
    EnclaveIdentityBuilder broken(2);
    // The choice is made by the presence of the "qeIdentity" member, not by its type, so the array
    // ends in an error although the fallback object is good.
    broken.options.rootEdits.set("qeIdentity", JsonValue::raw("[]")).add("enclaveIdentity", other.identityObject());
    EXPECT_EQ(parseStatus(broken.build()), STATUS_ENCLAVE_IDENTITY_INVALID);
}

TEST(EnclaveIdentityParse, SignatureWithANonHexadecimalCharacterParsesAsEmpty)
{
    EnclaveIdentityBuilder builder(2);
    // "g" and 127 zeros make 128 characters, so the length check passes and the decoding fails.
    // The result is an empty signature with STATUS_OK, unlike a wrong length, which throws. Code
    // that uses the signature has to expect the empty value.
    builder.options.rootEdits.set("signature", JsonValue::string("g" + std::string(127, '0')));
    const auto identity = parse(builder.build());
    EXPECT_EQ(identity->getStatus(), STATUS_OK);
    EXPECT_TRUE(identity->getSignature().empty());
}

TEST(EnclaveIdentityParse, SignedBodyOfAPrettyIdentityEqualsThatOfTheOneLineIdentity)
{
    EnclaveIdentityBuilder builder(2);
    const std::string oneLine = builder.build();
    builder.options.pretty = true;
    const std::string pretty = builder.build();
    // Makes sure that the two documents really differ in their white space, otherwise the
    // comparison below would prove nothing.
    ASSERT_NE(pretty.find('\n'), std::string::npos);
    const auto fromOneLine = parse(oneLine);
    const auto fromPretty = parse(pretty);
    // The signed body does not keep the white space of the input, so the signature made for the
    // compact form holds for the indented document too.
    EXPECT_EQ(fromOneLine->getSignedBody(), fromPretty->getSignedBody());
    EXPECT_TRUE(
        rawSignatureVerifies(builder.options.signingKey, fromPretty->getSignedBody(), fromPretty->getSignature()));
}

TEST(EnclaveIdentityParse, ADuplicatedMemberIsReadFromItsFirstOccurrenceAndBothAreSigned)
{
    EnclaveIdentityBuilder builder(2);
    // add() appends a second "isvprodid" after the builder's own, which is 1; set() is what the
    // other tests use to change a member in place.
    builder.options.bodyEdits.add("isvprodid", JsonValue::number(7));
    const auto identity = parse(builder.build());
    EXPECT_EQ(identity->getIsvProdId(), 1u);
    const Bytes body = identity->getSignedBody();
    const std::string text(body.begin(), body.end());
    // The comma after 1 and the closing brace after 7 show that both members stay in the signed
    // body in their original order, with the added one last. Dropping the duplicate would change
    // the signed bytes.
    EXPECT_NE(text.find(R"("isvprodid":1,)"), std::string::npos);
    EXPECT_NE(text.find(R"("isvprodid":7})"), std::string::npos);
}

TEST(EnclaveIdentityParse, TheParserCanBeUsedAgain)
{
    EnclaveIdentityParser parser;
    // The failed parse comes first to show that it leaves nothing behind that disturbs later ones.
    // The two good documents then differ in version, so a remembered version would be noticed too.
    EXPECT_THROW(parser.parse("[]"), ParserException);
    EXPECT_EQ(parser.parse(EnclaveIdentityBuilder(1).build())->getVersion(), 1);
    EXPECT_EQ(parser.parse(EnclaveIdentityBuilder(2).build())->getVersion(), 2);
}

// ---- getTcbStatus and isValidAt ------------------------------------------------------------------------

TEST(EnclaveIdentityTcbStatus, Version1ComparesWithTheMinimumIsvSvn)
{
    EnclaveIdentityBuilder builder(1);
    builder.isvsvn = 5;
    const auto identity = parse(builder.build());
    // The minimum of 5 itself is up to date. The largest value checks that the comparison is
    // unsigned: as a signed number it would be -1 and fall below the minimum.
    EXPECT_EQ(identity->getTcbStatus(0), TcbStatus::OutOfDate);
    EXPECT_EQ(identity->getTcbStatus(4), TcbStatus::OutOfDate);
    EXPECT_EQ(identity->getTcbStatus(5), TcbStatus::UpToDate);
    EXPECT_EQ(identity->getTcbStatus(6), TcbStatus::UpToDate);
    EXPECT_EQ(identity->getTcbStatus(4294967295u), TcbStatus::UpToDate);
}

TEST(EnclaveIdentityTcbStatus, Version2TakesTheFirstLevelNotAboveTheIsvSvn)
{
    EnclaveIdentityBuilder builder(2);
    builder.levels = {IdentityLevelSpec::of(6, "UpToDate"), IdentityLevelSpec::of(4, "OutOfDate")};
    const auto identity = parse(builder.build());
    EXPECT_EQ(identity->getTcbStatus(4294967295u), TcbStatus::UpToDate);
    EXPECT_EQ(identity->getTcbStatus(7), TcbStatus::UpToDate);
    EXPECT_EQ(identity->getTcbStatus(6), TcbStatus::UpToDate);
    // For 5 the level at 6 is skipped as too high and the level at 4 matches, giving its
    // OutOfDate. For 3 and 0 no level is low enough, and the result is Revoked although no level
    // in the document has that status.
    EXPECT_EQ(identity->getTcbStatus(5), TcbStatus::OutOfDate);
    EXPECT_EQ(identity->getTcbStatus(4), TcbStatus::OutOfDate);
    EXPECT_EQ(identity->getTcbStatus(3), TcbStatus::Revoked);
    EXPECT_EQ(identity->getTcbStatus(0), TcbStatus::Revoked);
}

TEST(EnclaveIdentityTcbStatus, Version2SearchesInDocumentOrder)
{
    EnclaveIdentityBuilder builder(2);
    builder.levels = {IdentityLevelSpec::of(4, "OutOfDate"), IdentityLevelSpec::of(6, "UpToDate"),
                      IdentityLevelSpec::of(4, "Revoked")};
    const auto identity = parse(builder.build());
    ASSERT_EQ(asV2(identity).getTcbLevels().size(), 3u) << "neither sorted nor checked for duplicates";
    EXPECT_EQ(asV2(identity).getTcbLevels()[0].isvsvn, 4u);
    // The search stops at the first level with isvsvn 4, because 4 is not above 7, and does not
    // reach the better match at 6. The result therefore depends on the document listing its levels
    // from highest to lowest.
    EXPECT_EQ(identity->getTcbStatus(7), TcbStatus::OutOfDate);
    EXPECT_EQ(identity->getTcbStatus(4), TcbStatus::OutOfDate);
    // Revoked here comes from finding no match, not from the third level, whose isvsvn of 4 is
    // above 3.
    EXPECT_EQ(identity->getTcbStatus(3), TcbStatus::Revoked);
}

TEST(EnclaveIdentityValidity, IssueDateIsExcludedAndNextUpdateIncluded)
{
    EnclaveIdentityBuilder builder(2);
    const auto identity = parse(builder.build());
    const int64_t issue = identity->getIssueDate();
    const int64_t next = identity->getNextUpdate();
    // The window is open at the start and closed at the end: an identity is not yet valid in the
    // second it was issued, but still is in the second of its next update.
    EXPECT_FALSE(identity->isValidAt(issue - 1));
    EXPECT_FALSE(identity->isValidAt(issue));
    EXPECT_TRUE(identity->isValidAt(issue + 1));
    EXPECT_TRUE(identity->isValidAt(next));
    EXPECT_FALSE(identity->isValidAt(next + 1));
}

TEST(EnclaveIdentityValidity, DatesBefore1970AreComparedSigned)
{
    EnclaveIdentityBuilder builder(2);
    builder.issueDate = "1969-12-31T23:59:58Z";
    builder.nextUpdate = "1970-01-01T00:00:01Z";
    const auto identity = parse(builder.build());
    // Two seconds before 1970 is -2. In an unsigned comparison it would become a huge number, and
    // the times -1 and 1 would both seem to lie before the issue date.
    EXPECT_EQ(identity->getIssueDate(), -2);
    EXPECT_FALSE(identity->isValidAt(-2));
    EXPECT_TRUE(identity->isValidAt(-1));
    EXPECT_TRUE(identity->isValidAt(1));
    EXPECT_FALSE(identity->isValidAt(2));
}

// ---- The constructors on their own ---------------------------------------------------------------------

TEST(EnclaveIdentityConstruct, ANonObjectLeavesTheStatusUnsupportedFormat)
{
    rapidjson::Document document;
    document.Parse(R"([1,"QE",null])");
    // The elements are a number, a string and a null, and the array itself follows after the loop.
    // The constructors do not throw for them; the status is the sign of failure.
    for (auto element = document.Begin(); element != document.End(); ++element) {
        EXPECT_EQ(EnclaveIdentityV1(*element).getStatus(), STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT);
        EXPECT_EQ(EnclaveIdentityV2(*element).getStatus(), STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT);
    }
    EXPECT_EQ(EnclaveIdentityV2(document).getStatus(), STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT);
}

TEST(EnclaveIdentityConstruct, AFailedFieldGivesInvalidAndAFullReadGivesOk)
{
    rapidjson::Document document;
    document.Parse(EnclaveIdentityBuilder(2).build().c_str());
    // The constructors take the inner identity object, not the whole document. The reference
    // points into the document, which has to stay alive while it is used.
    const rapidjson::Value& identity = document["qeIdentity"];
    EXPECT_EQ(EnclaveIdentityV2(identity).getStatus(), STATUS_OK);
    // The same object is complete for version 2 but lacks the top-level isvsvn that version 1
    // needs, so the class must be chosen by version before constructing.
    EXPECT_EQ(EnclaveIdentityV1(identity).getStatus(), STATUS_ENCLAVE_IDENTITY_INVALID) << "no isvsvn";
    const EnclaveIdentityV2 read(identity);
    EXPECT_TRUE(read.getSignature().empty()) << "the signature is set by the parser";
}

// ---- Failures: the statuses ----------------------------------------------------------------------------

struct StatusCase {
    std::string name;
    // A function instead of a string, so that the document is built when the test asks for it and
    // not when the case is listed.
    std::function<std::string()> text;
    Status status;
};

// Test names print the case's name, not its bytes.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

// Gives a text function that makes a new builder on each call, so edits do not carry over between
// cases. Version and edit are captured by value because the function is called long after edited()
// has returned.
std::function<std::string()> edited(int32_t version, std::function<void(EnclaveIdentityBuilder&)> edit)
{
    return [version, edit] {
        EnclaveIdentityBuilder builder(version);
        edit(builder);
        return builder.build();
    };
}

std::function<std::string()> literal(std::string text)
{
    return [text] { return text; };
}

// The value is inserted as JSON text, so a string must bring its own quotes: 2 is a number, while
// "2" with the quotes is a string. This allows wrong types as well as wrong values.
std::function<void(EnclaveIdentityBuilder&)> setBody(const std::string& name, const std::string& rawValue)
{
    return [name, rawValue](EnclaveIdentityBuilder& b) { b.options.bodyEdits.set(name, JsonValue::raw(rawValue)); };
}

std::function<void(EnclaveIdentityBuilder&)> removeBody(const std::string& name)
{
    return [name](EnclaveIdentityBuilder& b) { b.options.bodyEdits.remove(name); };
}

// Works on the outer object, where "signature" and the identity object sit side by side, while
// setBody works inside the identity.
std::function<void(EnclaveIdentityBuilder&)> setRoot(const std::string& name, const std::string& rawValue)
{
    return [name, rawValue](EnclaveIdentityBuilder& b) { b.options.rootEdits.set(name, JsonValue::raw(rawValue)); };
}

// Replaces the second level as a whole and leaves the first one good, so a parser that checked
// just the first level would not pass. This relies on a new builder having at least two levels.
std::function<void(EnclaveIdentityBuilder&)> replaceLevel(const std::string& rawValue)
{
    return [rawValue](EnclaveIdentityBuilder& b) { b.levels[1].replacement = JsonValue::raw(rawValue); };
}

// Changes one member inside the second level and keeps the others, so the edited member is the
// reason for the failure.
std::function<void(EnclaveIdentityBuilder&)> setLevel(const std::string& name, const std::string& rawValue)
{
    return [name, rawValue](EnclaveIdentityBuilder& b) { b.levels[1].levelEdits.set(name, JsonValue::raw(rawValue)); };
}

std::function<void(EnclaveIdentityBuilder&)> removeLevel(const std::string& name)
{
    return [name](EnclaveIdentityBuilder& b) { b.levels[1].levelEdits.remove(name); };
}

// Has no state of its own; it ties the case type to the test below, which the four instantiations
// share.
class EnclaveIdentityFailures : public testing::TestWithParam<StatusCase> {};

TEST_P(EnclaveIdentityFailures, ThrowTheListedStatus)
{
    const std::string text = GetParam().text();
    // The document is added to the failure message, since the case name alone does not show what
    // was parsed.
    EXPECT_EQ(parseStatus(text), GetParam().status) << text;
}

// FORMAT covers text that is not JSON, a root that is not an object and a missing signature.
// INVALID covers members that are missing or wrong further in, and VERSION an integer version
// other than 1 or 2.
constexpr Status FORMAT = STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT;
constexpr Status INVALID = STATUS_ENCLAVE_IDENTITY_INVALID;
constexpr Status VERSION = STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_VERSION;

// The order of the checks shows in the results: "{}" lacks both members and gives FORMAT, as a
// missing signature does, while a missing identity with a good signature gives INVALID. A
// signature needs 128 characters for its 64 bytes, so 127 and 129 are tried on both sides. The
// last argument names the tests, and those names must be unique within an instantiation.
INSTANTIATE_TEST_SUITE_P(
    Document, EnclaveIdentityFailures,
    testing::Values(StatusCase{"EmptyText", literal(""), FORMAT}, StatusCase{"NotJson", literal("qeIdentity"), FORMAT},
                    StatusCase{"RootIsArray", literal("[{}]"), FORMAT},
                    StatusCase{"TrailingWord", [] { return EnclaveIdentityBuilder(2).build() + " x"; }, FORMAT},
                    StatusCase{"MissingSignature",
                               edited(2, [](EnclaveIdentityBuilder& b) { b.options.rootEdits.remove("signature"); }),
                               FORMAT},
                    StatusCase{"OnlySignatureMissingAndNoIdentity", literal("{}"), FORMAT},
                    StatusCase{"Signature127Characters",
                               edited(2, setRoot("signature", "\"" + std::string(127, 'a') + "\"")), INVALID},
                    StatusCase{"Signature129Characters",
                               edited(2, setRoot("signature", "\"" + std::string(129, 'a') + "\"")), INVALID},
                    StatusCase{"SignatureIsNumber", edited(2, setRoot("signature", "1")), INVALID},
                    StatusCase{"SignatureIsArray", edited(2, setRoot("signature", "[]")), INVALID},
                    StatusCase{"NoIdentityObject",
                               edited(2, [](EnclaveIdentityBuilder& b) { b.options.rootEdits.remove("qeIdentity"); }),
                               INVALID},
                    StatusCase{"QeIdentityIsArray", edited(2, setRoot("qeIdentity", "[{}]")), INVALID},
                    StatusCase{"QeIdentityIsString", edited(2, setRoot("qeIdentity", "\"{}\"")), INVALID},
                    StatusCase{"QeIdentityIsNull", edited(2, setRoot("qeIdentity", "null")), INVALID},
                    StatusCase{"EnclaveIdentityIsNumber",
                               edited(2,
                                      [](EnclaveIdentityBuilder& b) {
                                          // Renaming the body removes "qeIdentity", so the
                                          // fallback member is the one looked at, and the next
                                          // line turns it into a number.
                                          b.bodyName = "enclaveIdentity";
                                          b.options.rootEdits.set("enclaveIdentity", JsonValue::number(2));
                                      }),
                               INVALID},
                    StatusCase{"EmptyIdentity", edited(2, setRoot("qeIdentity", "{}")), INVALID}),
    [](const testing::TestParamInfo<StatusCase>& testParam) { return testParam.param.name; });

// A 32-bit integer that is not a known version gives VERSION, and other values give INVALID.
// 4294967298 is 2^32 + 2, which would pass as version 2 if it were cut to 32 bits. 2.0 is refused
// because the JSON reader holds it as a floating-point number, not an integer.
INSTANTIATE_TEST_SUITE_P(
    Version, EnclaveIdentityFailures,
    testing::Values(StatusCase{"Version3", edited(2, setBody("version", "3")), VERSION},
                    StatusCase{"Version0", edited(2, setBody("version", "0")), VERSION},
                    StatusCase{"VersionMinusOne", edited(2, setBody("version", "-1")), VERSION},
                    StatusCase{"VersionInt32Max", edited(2, setBody("version", "2147483647")), VERSION},
                    StatusCase{"VersionBeyondInt32", edited(2, setBody("version", "4294967298")), INVALID},
                    StatusCase{"VersionWithFraction", edited(2, setBody("version", "2.0")), INVALID},
                    StatusCase{"VersionAsString", edited(2, setBody("version", "\"2\"")), INVALID},
                    StatusCase{"VersionIsArray", edited(2, setBody("version", "[2]")), INVALID},
                    StatusCase{"MissingVersion", edited(2, removeBody("version")), INVALID}),
    [](const testing::TestParamInfo<StatusCase>& testParam) { return testParam.param.name; });

// Every common field, for both versions: missing, and of the wrong type or shape.
std::vector<StatusCase> commonFieldCases()
{
    // Each bad value breaks one rule: 2019 has no 29 February, the next date lacks its Z, the two
    // miscselect strings have 7 and 9 digits instead of 8, G is not a hexadecimal digit, 4 is not
    // a string, the mrsigner has 62 digits instead of 64, and -1 is negative.
    const struct {
        const char* name;
        const char* member;
        const char* badValue;
    } fields[] = {
        {"IssueDate", "issueDate", "\"2019-02-29T00:00:00Z\""},
        {"NextUpdate", "nextUpdate", "\"2019-10-01T00:00:00\""},
        {"Miscselect", "miscselect", "\"0000000\""},
        {"MiscselectMask", "miscselectMask", "\"FFFFFFFFF\""},
        {"Attributes", "attributes", "\"1100000000000000000000000000000G\""},
        {"AttributesMask", "attributesMask", "4"},
        {"Mrsigner", "mrsigner", "\"8C4F5775D796503E96137F77C68A829A0056AC8DED70140B081B094490C57B\""},
        {"Isvprodid", "isvprodid", "-1"},
    };
    std::vector<StatusCase> cases;
    // Two versions, eight fields and three defects give 48 cases. The version goes into the name,
    // as in V1IssueDateMissing and V2IssueDateMissing, because the names have to differ within the
    // instantiation.
    for (const int32_t version : {1, 2}) {
        for (const auto& field : fields) {
            const std::string prefix = std::string("V") + std::to_string(version) + field.name;
            cases.push_back({prefix + "Missing", edited(version, removeBody(field.member)), INVALID});
            cases.push_back({prefix + "Malformed", edited(version, setBody(field.member, field.badValue)), INVALID});
            // An empty object is the wrong type for strings and numbers alike, so one value serves
            // all the fields.
            cases.push_back({prefix + "IsObject", edited(version, setBody(field.member, "{}")), INVALID});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CommonFields, EnclaveIdentityFailures, testing::ValuesIn(commonFieldCases()),
                         [](const testing::TestParamInfo<StatusCase>& testParam) { return testParam.param.name; });

INSTANTIATE_TEST_SUITE_P(
    VersionFields, EnclaveIdentityFailures,
    testing::Values(
        StatusCase{"V1MissingIsvsvn", edited(1, removeBody("isvsvn")), INVALID},
        StatusCase{"V1NegativeIsvsvn", edited(1, setBody("isvsvn", "-5")), INVALID},
        StatusCase{"V1IsvsvnAsString", edited(1, setBody("isvsvn", "\"5\"")), INVALID},
        StatusCase{"V2MissingId", edited(2, removeBody("id")), INVALID},
        StatusCase{"V2IdInLowerCase", edited(2, [](EnclaveIdentityBuilder& b) { b.id = "qe"; }), INVALID},
        StatusCase{"V2IdUnknown", edited(2, [](EnclaveIdentityBuilder& b) { b.id = "OTHER"; }), INVALID},
        StatusCase{"V2IdWithNul", edited(2, setBody("id", "\"QE\\u0000\"")), INVALID},
        StatusCase{"V2IdIsNumber", edited(2, setBody("id", "0")), INVALID},
        StatusCase{"V2MissingEvaluationDataNumber", edited(2, removeBody("tcbEvaluationDataNumber")), INVALID},
        StatusCase{"V2EvaluationDataNumberWithFraction", edited(2, setBody("tcbEvaluationDataNumber", "5.0")), INVALID},
        StatusCase{"V2MissingTcbLevels", edited(2, removeBody("tcbLevels")), INVALID},
        StatusCase{"V2EmptyTcbLevels", edited(2, setBody("tcbLevels", "[]")), INVALID},
        StatusCase{"V2TcbLevelsIsObject", edited(2, setBody("tcbLevels", "{\"tcb\":{\"isvsvn\":1}}")), INVALID},
        StatusCase{"V2TcbLevelsIsString", edited(2, setBody("tcbLevels", "\"[]\"")), INVALID},
        StatusCase{"V2LevelIsString", edited(2, replaceLevel("\"UpToDate\"")), INVALID},
        StatusCase{"V2LevelIsNumber", edited(2, replaceLevel("4")), INVALID},
        StatusCase{"V2LevelIsArray", edited(2, replaceLevel("[{\"tcb\":{\"isvsvn\":4}}]")), INVALID},
        StatusCase{"V2LevelIsNull", edited(2, replaceLevel("null")), INVALID},
        StatusCase{"V2LevelIsEmptyObject", edited(2, replaceLevel("{}")), INVALID},
        StatusCase{"V2LevelMissingTcbDate", edited(2, removeLevel("tcbDate")), INVALID},
        StatusCase{"V2LevelTcbDateNotADate", edited(2, setLevel("tcbDate", "\"2019-04-31T00:00:00Z\"")), INVALID},
        StatusCase{"V2LevelMissingTcbStatus", edited(2, removeLevel("tcbStatus")), INVALID},
        StatusCase{"V2LevelTcbStatusIsNumber", edited(2, setLevel("tcbStatus", "0")), INVALID},
        StatusCase{"V2LevelTcbStatusUnknown",
                   edited(2, [](EnclaveIdentityBuilder& b) { b.levels[1].tcbStatus = "SWHardeningNeeded"; }), INVALID},
        StatusCase{"V2LevelTcbStatusInLowerCase",
                   edited(2, [](EnclaveIdentityBuilder& b) { b.levels[1].tcbStatus = "uptodate"; }), INVALID},
        StatusCase{"V2LevelMissingTcb", edited(2, removeLevel("tcb")), INVALID},
        StatusCase{"V2LevelTcbIsArray", edited(2, setLevel("tcb", "[{\"isvsvn\":4}]")), INVALID},
        StatusCase{"V2LevelTcbIsNumber", edited(2, setLevel("tcb", "4")), INVALID},
        StatusCase{"V2LevelTcbIsNull", edited(2, setLevel("tcb", "null")), INVALID},
        StatusCase{"V2LevelMissingIsvsvn", edited(2, setLevel("tcb", "{}")), INVALID},
        StatusCase{"V2LevelIsvsvnNegative", edited(2, setLevel("tcb", "{\"isvsvn\":-4}")), INVALID},
        StatusCase{"V2LevelIsvsvnIsString", edited(2, setLevel("tcb", "{\"isvsvn\":\"4\"}")), INVALID}),
    [](const testing::TestParamInfo<StatusCase>& testParam) { return testParam.param.name; });

} // namespace
