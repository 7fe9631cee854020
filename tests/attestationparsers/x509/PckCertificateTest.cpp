/*
 * Checks how PckCertificate decodes the platform extension of a PCK certificate: known values are
 * encoded, a certificate is issued around them, and what the parser returns or throws is compared
 * with what was written. A PlatformExtensionBuilder holds the values and can be edited into
 * unusual or malformed encodings, and pckWith has the result signed by a platform CA that the
 * fixture creates before the tests of a suite run. Successful parses end in expectFields, while
 * the failure table pairs an edit with an exception type and a message. The last tests pin the
 * numbers, names and OIDs of the extension's fields.
 */
#include "attestationparsers/x509/PckCertificate.h"
#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/x509/ZuvExtensionOids.h"
#include "testpki/CertificateBuilder.h"
#include "testpki/DerWriter.h"
#include "testpki/PlatformExtensionBuilder.h"
#include "testpki/StandardPki.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::CertificateBuilder;
using movra::zuv::testpki::IssuedCertificate;
using movra::zuv::testpki::PairList;
using movra::zuv::testpki::PlatformExtensionBuilder;
using movra::zuv::testpki::PlatformFields;
using movra::zuv::testpki::RequiredExtension;
using movra::zuv::tolm::parser::FormatException;
using movra::zuv::tolm::parser::InvalidExtensionException;
using movra::zuv::tolm::parser::x509::Certificate;
using movra::zuv::tolm::parser::x509::Extension;
using movra::zuv::tolm::parser::x509::extensionTypeName;
using movra::zuv::tolm::parser::x509::PckCertificate;
using movra::zuv::tolm::parser::x509::Tcb;
using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;
namespace der = movra::zuv::testpki::der;
namespace oid = movra::zuv::testpki::platform_oid;

// Lies outside the arc of the platform extension. Renaming a pair to it makes a field go missing
// while the number of pairs stays right, so the count check passes and the search for missing
// fields is reached.
const std::string FOREIGN_OID = "1.3.6.1.4.1.99999.7";

// The fixture classes derived from this one inherit the suite set-up, and googletest runs it once
// for each suite. The two CAs are therefore made anew per suite but shared by the tests within it,
// so a test must not change them.
class PckCertificateParse : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The root has to come first, because the platform CA is signed with it.
        root_ = new IssuedCertificate(CertificateBuilder::rootCa().selfSigned());
        platformCa_ = new IssuedCertificate(CertificateBuilder::platformCa().issuedBy(*root_));
    }
    static void TearDownTestSuite()
    {
        // The pointers are static and outlive the suite. Clearing them leaves no dangling address
        // before the next derived suite assigns its own pair.
        delete platformCa_;
        delete root_;
        platformCa_ = root_ = nullptr;
    }

    // A PCK certificate with this platform extension, issued by the platform CA.
    static IssuedCertificate pckWith(const PlatformExtensionBuilder& extension)
    {
        // Dereferences platformCa_, so it can be called only between the suite's set-up and
        // tear-down, not while test parameters are being built.
        return CertificateBuilder::pckCertificate().platformExtension(extension).issuedBy(*platformCa_);
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static IssuedCertificate* root_;
    static IssuedCertificate* platformCa_;
};

IssuedCertificate* PckCertificateParse::root_ = nullptr;
IssuedCertificate* PckCertificateParse::platformCa_ = nullptr;

// Gives the component SVNs in the form getComponentSvns returns, one byte each in component order.
// The cast keeps the low 8 bits, so 300 would become 44, which matches what the parser is expected
// to do with an oversized component.
Bytes componentBytes(const PlatformFields& fields)
{
    Bytes bytes;
    for (const int64_t svn : fields.componentSvns) {
        bytes.push_back(static_cast<uint8_t>(svn));
    }
    return bytes;
}

// Compares the decoded certificate with the values its extension was built from. Passing
// PlatformFields{} checks against the values that a default PlatformExtensionBuilder writes, which
// is how tests that alter only the encoding show that the meaning stayed the same.
void expectFields(const PckCertificate& pck, const PlatformFields& fields)
{
    EXPECT_EQ(pck.getPpid(), fields.ppid);
    EXPECT_EQ(pck.getPceId(), fields.pceId);
    EXPECT_EQ(pck.getFmspc(), fields.fmspc);
    EXPECT_EQ(pck.getZuvType(), fields.zuvType);
    EXPECT_EQ(pck.getTcb().getCpuSvn(), fields.cpuSvn);
    EXPECT_EQ(pck.getTcb().getPceSvn(), static_cast<uint32_t>(fields.pceSvn));
    EXPECT_EQ(pck.getTcb().getComponentSvns(), componentBytes(fields));
}

TEST_F(PckCertificateParse, DecodesEveryFieldOfThePlatformExtension)
{
    // The values are chosen so that a mix-up shows: the byte fields differ in content, and PPID
    // and CPUSVN, both 16 bytes long, are filled with different bytes.
    PlatformFields fields;
    fields.ppid = Bytes(16, 0x5A);
    // No two components are equal, so a wrong position is noticed, and the last one is the largest
    // value a byte can hold.
    fields.componentSvns = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 255};
    // Does not fit in 16 bits: a parser that stored the PCE SVN in a 16-bit field would return
    // 4464 here.
    fields.pceSvn = 70'000;
    fields.cpuSvn = Bytes(16, 0x77);
    fields.pceId = {0x12, 0x34};
    fields.fmspc = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    fields.zuvType = 1;
    const IssuedCertificate issued = pckWith(PlatformExtensionBuilder(fields));
    const PckCertificate pck(issued.pem);
    expectFields(pck, fields);
    EXPECT_EQ(pck.getSubject().getCommonName(), "Movra ZUV PCK Certificate");
    EXPECT_EQ(pck.getIssuer().getCommonName(), "Movra ZUV PCK Platform CA");
}

TEST_F(PckCertificateParse, CriticalPlatformExtensionDecodesAlike)
{
    // The second argument marks the extension as critical. The certificate is issued by the root
    // directly, and the fields must still come out the same, as they are read from the extension
    // and not from the issuer.
    const IssuedCertificate issued = CertificateBuilder::pckCertificate()
                                         .platformExtension(PlatformExtensionBuilder(), true)
                                         .issuedBy(*PckCertificateParse::root_);
    expectFields(PckCertificate(issued.pem), PlatformFields{});
}

// A named edit that may move pairs but must leave their values alone, since the test expects the
// default fields afterwards.
struct OrderCase {
    const char* name;
    std::function<void(PlatformExtensionBuilder&)> edit;
};

class PckCertificatePairOrder : public PckCertificateParse, public testing::WithParamInterface<OrderCase> {};

// Shows that fields are found by their OID and not by their position in the SEQUENCE.
TEST_P(PckCertificatePairOrder, DecodesToTheSameFields)
{
    PlatformExtensionBuilder extension;
    GetParam().edit(extension);
    // Without this guard an edit that did nothing would let the test pass on the default order.
    ASSERT_NE(extension.der(), PlatformExtensionBuilder().der()) << "the case must change the encoding";
    expectFields(PckCertificate(pckWith(extension).pem), PlatformFields{});
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PckCertificatePairOrder,
    testing::Values(
        OrderCase{"ExtensionReversed", [](auto& e) { e.reversePairs(PairList::Extension); }},
        OrderCase{"TcbReversed", [](auto& e) { e.reversePairs(PairList::Tcb); }},
        OrderCase{"BothPermuted",
                  [](auto& e) {
                      // A permutation has to name each index once: 0 to 4 for the five pairs of
                      // the extension, and 0 to 17 for the TCB, which holds sixteen components,
                      // PCESVN and CPUSVN.
                      e.permutePairs(PairList::Extension, {4, 2, 0, 3, 1});
                      e.permutePairs(PairList::Tcb, {17, 3, 16, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
                  }}),
    [](const testing::TestParamInfo<OrderCase>& param) { return std::string(param.param.name); });

// One encoded INTEGER with the two results expected from it: as a component, where 8 bits are
// kept, and as the PCE SVN, where 32 bits are kept.
struct IntegerCase {
    const char* name;
    Bytes valueDer;
    uint8_t component;
    uint32_t pceSvn;
};

class PckCertificateIntegers : public PckCertificateParse, public testing::WithParamInterface<IntegerCase> {};

// Values that do not fit are cut and not rejected. The same INTEGER is written to both fields, so
// one case covers both widths.
TEST_P(PckCertificateIntegers, KeepTheLowBitsOfOpensslsConversion)
{
    PlatformExtensionBuilder extension;
    // Components are numbered from 1 in the OIDs but from 0 in getComponentSvn, so component 4 is
    // read back at index 3.
    extension.setPairValue(oid::tcbComponent(4), GetParam().valueDer).setPairValue(oid::PCESVN, GetParam().valueDer);
    const PckCertificate pck(pckWith(extension).pem);
    EXPECT_EQ(pck.getTcb().getComponentSvn(3), GetParam().component);
    EXPECT_EQ(pck.getTcb().getPceSvn(), GetParam().pceSvn);
}

// 300 is 0x12C, so a component keeps 0x2C, which is 44, while the PCE SVN keeps it whole. Minus
// one has all bits set and gives 255 and 0xFFFFFFFF. The last case has ten content bytes, more
// than OpenSSL's conversion to a long can hold; that conversion then reports -1, so the result is
// again all ones and not the 44 that its final byte 0x2C would give.
INSTANTIATE_TEST_SUITE_P(
    Values, PckCertificateIntegers,
    testing::Values(IntegerCase{"Zero", der::integer(0), 0, 0}, IntegerCase{"Max8Bits", der::integer(255), 255, 255},
                    IntegerCase{"ThreeHundred", der::integer(300), 44, 300},
                    IntegerCase{"MinusOne", der::integer(-1), 255, 0xFFFFFFFF},
                    IntegerCase{"Above32Bits", der::integer(0x1'0000'0105), 0x05, 0x105},
                    IntegerCase{"TooLargeForOpenssl",
                                der::tlv(der::TAG_INTEGER, Bytes{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C}), 255,
                                0xFFFFFFFF}),
    [](const testing::TestParamInfo<IntegerCase>& param) { return std::string(param.param.name); });

// The type is an ENUMERATED that is read as a signed 32-bit number, so higher bits are dropped
// without an error.
TEST_F(PckCertificateParse, TypeIsCutTo32Bits)
{
    // 0x1'0000'0007 loses its bit 32 and leaves 7. 0x8000'0000 fits in 32 bits but sets the sign
    // bit, so it is read as INT32_MIN.
    for (const auto& [written, read] : std::vector<std::pair<int64_t, int32_t>>{
             {0, 0}, {1, 1}, {-2, -2}, {0x1'0000'0007, 7}, {0x8000'0000, INT32_MIN}}) {
        PlatformFields fields;
        fields.zuvType = written;
        EXPECT_EQ(PckCertificate(pckWith(PlatformExtensionBuilder(fields)).pem).getZuvType(), read) << written;
    }
}

// The default components are 1 to 16 in order, so index 0 gives 1 and index 15, the last valid
// one, gives 16.
TEST_F(PckCertificateParse, ComponentSvnIndexIsChecked)
{
    const PckCertificate pck(pckWith(PlatformExtensionBuilder()).pem);
    EXPECT_EQ(pck.getTcb().getComponentSvn(0), 1);
    EXPECT_EQ(pck.getTcb().getComponentSvn(15), 16);
    // Index 16 is the first one past the end. The text is compared as well as the type, so a
    // change in how the range is checked can break this line even if std::out_of_range is still
    // thrown.
    EXPECT_THAT([&] { (void)pck.getTcb().getComponentSvn(16); }, ThrowsMessage<std::out_of_range>(StrEq("vector")));
    // A default Tcb has no components at all, so even index 0 is out of range.
    EXPECT_THROW((void)Tcb().getComponentSvn(0), std::out_of_range);
}

// Both constructors must lead to the same object, including the PEM text, which the one taking a
// Certificate gets from its argument.
TEST_F(PckCertificateParse, FromCertificateEqualsFromPem)
{
    const IssuedCertificate issued = pckWith(PlatformExtensionBuilder());
    const Certificate certificate(issued.pem);
    const PckCertificate fromCertificate(certificate);
    const PckCertificate fromPem(issued.pem);
    EXPECT_TRUE(fromCertificate == fromPem);
    EXPECT_EQ(fromCertificate.getPem(), issued.pem);
    // The cast selects the comparison of the base class, which shows that the Certificate part
    // equals one parsed on its own.
    EXPECT_TRUE(static_cast<const Certificate&>(fromPem) == certificate);

    PlatformFields other;
    other.fmspc = {1, 2, 3, 4, 5, 6};
    const PckCertificate different(pckWith(PlatformExtensionBuilder(other)).pem);
    EXPECT_FALSE(different == fromPem);
}

// Also covers copying and moving: the PCK fields have to travel with the base part, or the
// comparisons with the parsed original would fail.
TEST_F(PckCertificateParse, EqualityLooksAtThePckFieldsToo)
{
    const PckCertificate parsed(pckWith(PlatformExtensionBuilder()).pem);
    const PckCertificate empty;
    EXPECT_FALSE(parsed == empty);
    PckCertificate assigned;
    assigned = parsed;
    EXPECT_TRUE(assigned == parsed);
    // After this move only the target is compared; the state of the source is not relied on.
    PckCertificate moved = std::move(assigned);
    EXPECT_TRUE(moved == parsed);
}

// A default object stands for "nothing parsed": numbers are zero, byte fields have no bytes rather
// than zero-filled ones, and the version is 0.
TEST(PckCertificateDefault, IsEmpty)
{
    const PckCertificate empty;
    EXPECT_EQ(empty.getVersion(), 0);
    EXPECT_TRUE(empty.getPpid().empty());
    EXPECT_TRUE(empty.getPceId().empty());
    EXPECT_TRUE(empty.getFmspc().empty());
    EXPECT_EQ(empty.getZuvType(), 0);
    EXPECT_TRUE(empty.getTcb() == Tcb());
    EXPECT_TRUE(empty.getTcb().getCpuSvn().empty());
    EXPECT_TRUE(empty.getTcb().getComponentSvns().empty());
    EXPECT_EQ(empty.getTcb().getPceSvn(), 0u);
}

// Each unequal Tcb differs from the base in a single field, so a comparison that left one field
// out would fail exactly one of these lines.
TEST(TcbModel, EqualityComparesAllThreeFields)
{
    const Tcb base(Bytes(16, 1), Bytes(16, 2), 3);
    EXPECT_TRUE(base == Tcb(Bytes(16, 1), Bytes(16, 2), 3));
    EXPECT_FALSE(base == Tcb(Bytes(16, 9), Bytes(16, 2), 3));
    EXPECT_FALSE(base == Tcb(Bytes(16, 1), Bytes(16, 9), 3));
    EXPECT_FALSE(base == Tcb(Bytes(16, 1), Bytes(16, 2), 9));
}

// The failures, each with a platform extension made wrong in one way.
enum class Thrown { Format, InvalidExtension };

// The edit makes the extension wrong, and thrown and message say how the parser must answer. With
// prefixOnly set, the message ends in a part that is not compared, as in the cases where an
// OpenSSL decoding function fails.
struct FailureCase {
    const char* name;
    std::function<void(PlatformExtensionBuilder&)> edit;
    Thrown thrown;
    std::string message;
    bool prefixOnly = false;
};

// Adds the failure cases to the fixture, so the faulty extensions sit in certificates that are
// otherwise issued in the normal way.
class PckCertificateFailure : public PckCertificateParse, public testing::WithParamInterface<FailureCase> {};

// Runs each case through both constructors, as they must report the same problem in the same
// words.
TEST_P(PckCertificateFailure, ThrowsItsMessage)
{
    PlatformExtensionBuilder extension;
    GetParam().edit(extension);
    const IssuedCertificate issued = pckWith(extension);
    const std::string& message = GetParam().message;
    // The two matchers have different types, so both are wrapped in Matcher<std::string> to let
    // the conditional expression choose between them at run time.
    const auto matcher = GetParam().prefixOnly ? testing::Matcher<std::string>(StartsWith(message))
                                               : testing::Matcher<std::string>(StrEq(message));
    const auto parse = [&] { PckCertificate pck(issued.pem); };
    // The exception type is a template argument of ThrowsMessage, so a choice made at run time
    // needs one branch per type.
    if (GetParam().thrown == Thrown::Format) {
        EXPECT_THAT(parse, ThrowsMessage<FormatException>(matcher));
    } else {
        EXPECT_THAT(parse, ThrowsMessage<InvalidExtensionException>(matcher));
    }
    // The same through a parsed Certificate.
    const Certificate certificate(issued.pem);
    // The Certificate is built outside the expectation on purpose: a faulty platform extension
    // must not stop the general parsing, and the error may come only when the PckCertificate is
    // made from it.
    const auto fromCertificate = [&] { PckCertificate pck(certificate); };
    if (GetParam().thrown == Thrown::Format) {
        EXPECT_THAT(fromCertificate, ThrowsMessage<FormatException>(matcher));
    } else {
        EXPECT_THAT(fromCertificate, ThrowsMessage<InvalidExtensionException>(matcher));
    }
}

// The beginning of messages about the extension as a whole and about its pairs. An error inside a
// field names that field's own OID instead.
const std::string EXT = "OID [2.25.7304.1.13.1]";
// The same for the TCB, whose pairs are nested one level deeper.
const std::string TCB = "OID [2.25.7304.1.13.1.2]";
// The outer length of 3 is right, so this is read as a SEQUENCE without trouble and fails only
// when its elements are decoded.
const Bytes UNDECODABLE_SEQUENCE = {0x30, 0x03, 0x02, 0x05, 0x01}; // an INTEGER claiming 5 bytes, holding 1

// The numbers after "type expected" and "given" are ASN.1 universal tags: 2 INTEGER, 4 OCTET
// STRING, 6 OBJECT IDENTIFIER, 10 ENUMERATED, 16 SEQUENCE and 17 SET. The pair count is checked
// before missing fields are reported, so removing PPID alone gives "[5] elements when given [4]".
// The cases for missing fields therefore keep 5 pairs in the extension and 18 in the TCB, by
// renaming a pair or by duplicating another.
INSTANTIATE_TEST_SUITE_P(
    Malformations, PckCertificateFailure,
    testing::Values(
        // The extension as a whole.
        FailureCase{"NotOneAsn1Value",
                    [](auto& e) {
                        // The byte 0x85 announces a length written in five further bytes, and none
                        // follow. Decoding stops before there is a type to compare, hence
                        // InvalidExtension and not Format.
                        e.rawDer({0x30, 0x85});
                    },
                    Thrown::InvalidExtension, "d2i_ASN1_TYPE cannot parse data to correct type ", true},
        FailureCase{"EmptyValue", [](auto& e) { e.rawDer({}); }, Thrown::InvalidExtension,
                    "d2i_ASN1_TYPE cannot parse data to correct type ", true},
        FailureCase{"OctetStringInsteadOfSequence", [](auto& e) { e.rawDer(der::octetString(Bytes(5, 1))); },
                    Thrown::Format, EXT + " type expected [16] given [4]"},
        FailureCase{"SetInsteadOfSequence", [](auto& e) { e.encodeAsSet(PairList::Extension); }, Thrown::Format,
                    EXT + " type expected [16] given [17]"},
        FailureCase{"SequenceContentUndecodable", [](auto& e) { e.rawDer(UNDECODABLE_SEQUENCE); }, Thrown::Format,
                    "d2i_ASN1_SEQUENCE_ANY failed ", true},
        FailureCase{"FourPairs", [](auto& e) { e.removePair(oid::PPID); }, Thrown::InvalidExtension,
                    EXT + " expected to contain [5] elements when given [4]"},
        FailureCase{"SixPairs", [](auto& e) { e.addPair(PairList::Extension, FOREIGN_OID, der::null()); },
                    Thrown::InvalidExtension, EXT + " expected to contain [5] elements when given [6]"},
        FailureCase{"NoPairs", [](auto& e) { e.rawDer(der::sequence({})); }, Thrown::InvalidExtension,
                    EXT + " expected to contain [5] elements when given [0]"},
        // One pair of the extension.
        FailureCase{"PairNotASequence", [](auto& e) { e.replacePair(oid::FMSPC, der::integer(1)); }, Thrown::Format,
                    EXT + " type expected [16] given [2]"},
        FailureCase{"PairContentUndecodable", [](auto& e) { e.replacePair(oid::PPID, UNDECODABLE_SEQUENCE); },
                    Thrown::Format, "d2i_ASN1_SEQUENCE_ANY failed ", true},
        FailureCase{"PairWithThreeElements", [](auto& e) { e.appendToPair(oid::FMSPC, der::null()); },
                    Thrown::InvalidExtension,
                    "OID tuple [2.25.7304.1.13.1] expected number of elements is [2] given [3]"},
        FailureCase{"PairWithOneElement", [](auto& e) { e.dropPairValue(oid::PCEID); }, Thrown::InvalidExtension,
                    "OID tuple [2.25.7304.1.13.1] expected number of elements is [2] given [1]"},
        FailureCase{"PairIdentifierNotAnOid", [](auto& e) { e.setPairIdentifierDer(oid::PPID, der::integer(1)); },
                    Thrown::Format, EXT + " type expected [6] given [2]"},
        // The fields.
        FailureCase{"PpidOf15Bytes", [](auto& e) { e.fields.ppid = Bytes(15, 1); }, Thrown::Format,
                    "OID [2.25.7304.1.13.1.1] length expected [16] given [15]"},
        FailureCase{"PpidAsInteger", [](auto& e) { e.setPairValue(oid::PPID, der::integer(1)); }, Thrown::Format,
                    "OID [2.25.7304.1.13.1.1] type expected [4] given [2]"},
        FailureCase{"PceIdOf3Bytes",
                    [](auto& e) {
                        // Editing the field leaves its OCTET STRING type intact, so the type check
                        // passes and the length check fails with 3 bytes against 2.
                        e.fields.pceId = {0, 0, 0};
                    },
                    Thrown::Format, "OID [2.25.7304.1.13.1.3] length expected [2] given [3]"},
        FailureCase{"FmspcOf5Bytes",
                    [](auto& e) {
                        // One byte short of the six expected, again with the right type.
                        e.fields.fmspc = {0, 0x90, 0x6E, 0xA1, 0};
                    },
                    Thrown::Format, "OID [2.25.7304.1.13.1.4] length expected [6] given [5]"},
        FailureCase{"FmspcAsInteger", [](auto& e) { e.setPairValue(oid::FMSPC, der::integer(0x906EA1)); },
                    Thrown::Format, "OID [2.25.7304.1.13.1.4] type expected [4] given [2]"},
        FailureCase{"TypeAsInteger", [](auto& e) { e.setPairValue(oid::TYPE, der::integer(0)); }, Thrown::Format,
                    "OID [2.25.7304.1.13.1.5] type expected [10] given [2]"},
        // The TCB.
        FailureCase{"TcbAsOctetString", [](auto& e) { e.setPairValue(oid::TCB, der::octetString(Bytes(18, 0))); },
                    Thrown::Format, TCB + " type expected [16] given [4]"},
        FailureCase{"TcbAsSet", [](auto& e) { e.encodeAsSet(PairList::Tcb); }, Thrown::Format,
                    TCB + " type expected [16] given [17]"},
        FailureCase{"TcbContentUndecodable", [](auto& e) { e.setPairValue(oid::TCB, UNDECODABLE_SEQUENCE); },
                    Thrown::Format, "d2i_ASN1_SEQUENCE_ANY failed ", true},
        FailureCase{"TcbWith17Pairs", [](auto& e) { e.removePair(oid::tcbComponent(5)); }, Thrown::InvalidExtension,
                    "TCB length expected [18] given [17]"},
        FailureCase{"TcbWith19Pairs", [](auto& e) { e.duplicatePair(oid::CPUSVN); }, Thrown::InvalidExtension,
                    "TCB length expected [18] given [19]"},
        FailureCase{"TcbPairNotASequence", [](auto& e) { e.replacePair(oid::tcbComponent(1), der::integer(1)); },
                    Thrown::Format, TCB + " type expected [16] given [2]"},
        FailureCase{"TcbPairWithThreeElements", [](auto& e) { e.appendToPair(oid::PCESVN, der::integer(1)); },
                    Thrown::InvalidExtension,
                    "OID tuple [2.25.7304.1.13.1.2] expected number of elements is [2] given [3]"},
        FailureCase{"TcbPairIdentifierNotAnOid",
                    [](auto& e) { e.setPairIdentifierDer(oid::CPUSVN, der::octetString(Bytes{1})); }, Thrown::Format,
                    TCB + " type expected [6] given [4]"},
        FailureCase{"ComponentAsOctetString",
                    [](auto& e) { e.setPairValue(oid::tcbComponent(7), der::octetString(Bytes{7})); }, Thrown::Format,
                    "OID [2.25.7304.1.13.1.2.7] type expected [2] given [4]"},
        FailureCase{"ComponentAsEnumerated", [](auto& e) { e.setPairValue(oid::tcbComponent(16), der::enumerated(1)); },
                    Thrown::Format, "OID [2.25.7304.1.13.1.2.16] type expected [2] given [10]"},
        FailureCase{"PceSvnAsOctetString", [](auto& e) { e.setPairValue(oid::PCESVN, der::octetString(Bytes{1})); },
                    Thrown::Format, "OID [2.25.7304.1.13.1.2.17] type expected [2] given [4]"},
        FailureCase{"CpuSvnOf17Bytes", [](auto& e) { e.fields.cpuSvn = Bytes(17, 1); }, Thrown::Format,
                    "OID [2.25.7304.1.13.1.2.18] length expected [16] given [17]"},
        FailureCase{"CpuSvnAsInteger", [](auto& e) { e.setPairValue(oid::CPUSVN, der::integer(1)); }, Thrown::Format,
                    "OID [2.25.7304.1.13.1.2.18] type expected [4] given [2]"},
        // Missing fields.
        FailureCase{"PpidWithForeignIdentifier", [](auto& e) { e.renamePair(oid::PPID, FOREIGN_OID); },
                    Thrown::InvalidExtension, "Required PCK ZUV extensions not found. Missing [PPID]"},
        FailureCase{"ForeignPairValueIsNotLookedAt",
                    [](auto& e) { e.renamePair(oid::FMSPC, FOREIGN_OID).setPairValue(FOREIGN_OID, der::sequence({})); },
                    Thrown::InvalidExtension, "Required PCK ZUV extensions not found. Missing [FMSPC]"},
        FailureCase{"FmspcTwiceNoPceId", [](auto& e) { e.removePair(oid::PCEID).duplicatePair(oid::FMSPC); },
                    Thrown::InvalidExtension, "Required PCK ZUV extensions not found. Missing [PCEID]"},
        FailureCase{"TcbTwiceNoType", [](auto& e) { e.removePair(oid::TYPE).duplicatePair(oid::TCB); },
                    Thrown::InvalidExtension, "Required PCK ZUV extensions not found. Missing [ZUV_TYPE]"},
        FailureCase{"AllFiveForeign",
                    [](auto& e) {
                        // The last digit of the original OID is appended so that the five new
                        // identifiers stay distinct: the TCB, whose OID ends in 2, becomes the
                        // foreign OID followed by ".2". With five pairs still present, the message
                        // has to name all five fields.
                        for (const std::string_view field : {oid::TCB, oid::TYPE, oid::FMSPC, oid::PCEID, oid::PPID}) {
                            e.renamePair(field, FOREIGN_OID + "." + std::string(field.substr(field.size() - 1)));
                        }
                    },
                    Thrown::InvalidExtension,
                    "Required PCK ZUV extensions not found. Missing [PPID, PCEID, FMSPC, ZUV_TYPE, TCB]"},
        FailureCase{"PceSvnAndComponent3Foreign",
                    [](auto& e) {
                        // Both pairs are renamed, so the TCB still has 18. The message gathers the
                        // missing fields in one list and does not stop at the first.
                        e.renamePair(oid::PCESVN, FOREIGN_OID).renamePair(oid::tcbComponent(3), FOREIGN_OID + ".3");
                    },
                    Thrown::InvalidExtension,
                    "Required TCB ZUV extensions not found. Missing [PCESVN, ZUV_TCB_COMP03_SVN]"},
        FailureCase{"Component16TwiceNoComponent1NoCpuSvn",
                    [](auto& e) {
                        // Removing one pair and duplicating another keeps the count at 18, which
                        // shows that a repeated component does not make up for an absent one.
                        e.removePair(oid::tcbComponent(1)).duplicatePair(oid::tcbComponent(16));
                        // The new identifier starts with the whole OID of component 2 and adds an
                        // arc. It must count as unknown, so OIDs have to be matched in full and
                        // not by their beginning.
                        e.renamePair(oid::CPUSVN, oid::tcbComponent(2) + ".1");
                    },
                    Thrown::InvalidExtension,
                    "Required TCB ZUV extensions not found. Missing [CPUSVN, ZUV_TCB_COMP01_SVN]"},
        FailureCase{"ComponentUnderAnotherArcIsForeign",
                    [](auto& e) { e.renamePair(oid::tcbComponent(9), std::string(oid::EXTENSION) + ".9"); },
                    Thrown::InvalidExtension, "Required TCB ZUV extensions not found. Missing [ZUV_TCB_COMP09_SVN]"}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(PckCertificateParse, MissingPlatformExtension)
{
    // The certificate lacks nothing else, so parsing gets as far as looking for the platform
    // extension.
    const IssuedCertificate issued =
        CertificateBuilder::pckCertificate().withoutPlatformExtension().issuedBy(*PckCertificateParse::root_);
    EXPECT_THAT(
        [&] { PckCertificate pck(issued.pem); },
        ThrowsMessage<InvalidExtensionException>(StrEq("Certificate is missing ZUV Extensions OID[2.25.7304.1.13.1]")));
}

TEST_F(PckCertificateParse, CertificateErrorsComeFirst)
{
    // Two things are wrong at once: an extension value that cannot be decoded and a missing key
    // usage. Only the second is reported, so the general certificate checks run before the
    // platform extension is decoded.
    const IssuedCertificate issued = CertificateBuilder::pckCertificate()
                                         .platformExtension(PlatformExtensionBuilder().rawDer({0xFF}))
                                         .without(RequiredExtension::KeyUsage)
                                         .issuedBy(*PckCertificateParse::root_);
    EXPECT_THAT([&] { PckCertificate pck(issued.pem); },
                ThrowsMessage<InvalidExtensionException>(
                    StrEq("Required Certificate extensions not found. Missing [X509v3 Key Usage]")));
}

TEST_F(PckCertificateParse, TheFirstPlatformExtensionIsDecoded)
{
    // Only the FMSPC differs from the defaults, so the value read back tells which of the two
    // extensions was used.
    PlatformFields second;
    second.fmspc = {9, 9, 9, 9, 9, 9};
    const IssuedCertificate issued = CertificateBuilder::pckCertificate()
                                         .extension(std::string(oid::EXTENSION), PlatformExtensionBuilder(second).der())
                                         .issuedBy(*PckCertificateParse::root_);
    EXPECT_EQ(PckCertificate(issued.pem).getFmspc(), PlatformFields{}.fmspc);
}

TEST_F(PckCertificateParse, BytesAfterTheExtensionValueAreNotExamined)
{
    // The two extra bytes come after the complete SEQUENCE and are not counted in its length.
    // Decoding ends with the SEQUENCE, so the fields are read as usual.
    Bytes value = PlatformExtensionBuilder().der();
    value.insert(value.end(), {0xDE, 0xAD});
    expectFields(PckCertificate(pckWith(PlatformExtensionBuilder().rawDer(value)).pem), PlatformFields{});
}

TEST_F(PckCertificateParse, StandardPkiPckDecodes)
{
    // Ties the ready-made PKI to the same defaults as the builder: its PCK certificate must carry
    // the default fields, and its public key must be returned in uncompressed form.
    const auto pki = movra::zuv::testpki::makeStandardPki();
    const PckCertificate pck(pki.pck.pem);
    expectFields(pck, PlatformFields{});
    EXPECT_EQ(pck.getPubKey(), pki.pck.keyPair.publicKeyUncompressed());
}

TEST(ExtensionType, ValuesAndDisplayNames)
{
    using Type = Extension::Type;
    // The numbers are fixed here because a reordered enumeration would change them silently. They
    // are not contiguous: ZUV_TYPE is 5 and TCB is 8. Component k has the value 8 + k, so
    // component 10 is 18 and component 16 is 24; the table samples the first, the tenth and the
    // last.
    const std::vector<std::tuple<Type, int32_t, std::string>> table = {
        {Type::NONE, -1, "NONE"},
        {Type::PPID, 0, "PPID"},
        {Type::CPUSVN, 1, "CPUSVN"},
        {Type::PCESVN, 2, "PCESVN"},
        {Type::PCEID, 3, "PCEID"},
        {Type::FMSPC, 4, "FMSPC"},
        {Type::ZUV_TYPE, 5, "ZUV_TYPE"},
        {Type::TCB, 8, "TCB"},
        {Type::ZUV_TCB_COMP01_SVN, 9, "ZUV_TCB_COMP01_SVN"},
        {Type::ZUV_TCB_COMP10_SVN, 18, "ZUV_TCB_COMP10_SVN"},
        {Type::ZUV_TCB_COMP16_SVN, 24, "ZUV_TCB_COMP16_SVN"},
    };
    for (const auto& [type, value, name] : table) {
        EXPECT_EQ(static_cast<int32_t>(type), value) << name;
        EXPECT_EQ(extensionTypeName(type), name);
    }
}

TEST(ZuvExtensionOids, AreFormedFromTheExtensionArc)
{
    namespace x509 = movra::zuv::tolm::parser::x509;
    // The parser and the test builder each have their own constants. If they drifted apart, the
    // builder would write pairs that the parser takes for foreign ones, and many tests above would
    // fail with misleading messages.
    EXPECT_EQ(x509::ZUV_EXTENSION_OID, oid::EXTENSION);
    EXPECT_EQ(x509::PPID_OID, oid::PPID);
    EXPECT_EQ(x509::TCB_OID, oid::TCB);
    EXPECT_EQ(x509::PCESVN_OID, oid::PCESVN);
    EXPECT_EQ(x509::CPUSVN_OID, oid::CPUSVN);
    EXPECT_EQ(x509::PCEID_OID, oid::PCEID);
    EXPECT_EQ(x509::FMSPC_OID, oid::FMSPC);
    EXPECT_EQ(x509::ZUV_TYPE_OID, oid::TYPE);
    // Component numbers run from 1 to 16 and the array from 0 to 15, hence the k - 1.
    for (int k = 1; k <= 16; ++k) {
        EXPECT_EQ(x509::TCB_COMPONENT_OIDS[static_cast<size_t>(k - 1)], oid::tcbComponent(k));
    }
}

} // namespace
