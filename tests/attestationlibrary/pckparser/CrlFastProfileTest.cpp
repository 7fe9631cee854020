// The fast CRL decoder's profile (CrlFastDecodeProfile.md beside the decoder), rule by rule: for
// each rule, CRLs that break it are declined (and the full decoder reads or refuses them on its
// own) and CRLs at its edges are taken, with the full decoder's fields. Every rule of the document
// has a row here, and every row names a rule of the document.
#include "testpki/CertificateBuilder.h"
#include "testpki/CrlBuilder.h"
#include "testpki/DerWriter.h"
#include "testpki/KeyPair.h"
#include "testpki/checks/CrlDecoderComparison.h"
#include "testpki/checks/DerMutations.h"
#include "testpki/checks/ProfileDocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::CriticalFlag;
using movra::zuv::testpki::CrlBuilder;
using movra::zuv::testpki::CrlTime;
using movra::zuv::testpki::editElements;
using movra::zuv::testpki::KeyPair;
using movra::zuv::testpki::lengthMutations;
using movra::zuv::testpki::MutantList;
using movra::zuv::testpki::Outcome;
using movra::zuv::testpki::ProfileRow;
using movra::zuv::testpki::SignatureDefect;
using movra::zuv::testpki::TimeForm;
namespace der = movra::zuv::testpki::der;

// The same key signs the CRLs, supplies the key identifier and stands first in keys(), so the rows
// agree on who the issuer is.
const KeyPair& signer()
{
    static const KeyPair key = KeyPair::generate();
    return key;
}

// The signer's key and another one, as certificate key bytes.
const std::vector<Bytes>& keys()
{
    // The second key signs none of the CRLs, which gives the comparison a key that should not
    // match. The row SignedWithAnotherKey generates a third one that is not in this list at all.
    static const std::vector<Bytes> both = {signer().publicKeyUncompressed(),
                                            KeyPair::generate().publicKeyUncompressed()};
    return both;
}

const char* const CRL_LABEL = "X509 CRL";
const char* const CRL_NUMBER = "2.5.29.20";
const char* const AUTHORITY_KEY_ID = "2.5.29.35";
const char* const UNKNOWN_OID = "1.3.6.1.4.1.99999.1";

std::string pemOf(const Bytes& crl, const std::string& label = CRL_LABEL)
{
    return movra::zuv::testpki::pemBlock(label, crl);
}

// A CRL of the profile with one entry, edited.
Bytes crlDerWith(const std::function<void(CrlBuilder&)>& edit)
{
    CrlBuilder builder(signer());
    // Added before the edit runs, so an edit can clear it again, and an edit that calls revoke
    // puts a second entry behind this one.
    builder.revoke({0x01});
    edit(builder);
    return builder.der();
}

std::string crlWith(const std::function<void(CrlBuilder&)>& edit)
{
    return pemOf(crlDerWith(edit));
}

const Bytes& defaultCrl()
{
    // Built once, so the rows that start from it share the same bytes. They have to copy it before
    // changing anything.
    static const Bytes crl = crlDerWith([](CrlBuilder&) {});
    return crl;
}

// The one-entry CRL with the elements inside one of its elements edited (path as editElements
// takes it: {} the CertificateList, {0} the TBSCertList, {0, 5, 0} its first revoked entry).
std::string crlEdited(const Bytes& crl, const std::vector<size_t>& path, const std::function<void(MutantList&)>& edit)
{
    // Works on finished bytes and has no key at hand, so the signature stays the one made for the
    // unedited CRL. The rows can live with that because the profile does not check signatures.
    return pemOf(editElements(crl, path, edit));
}

// TBSCertList elements by position: version, signature, issuer, thisUpdate, nextUpdate, revoked.
constexpr size_t TBS_VERSION = 0;
constexpr size_t TBS_SIGNATURE = 1;
// Holds only while the elements before it are all present; in a CRL without nextUpdate the revoked
// list would be at 4. The rows that use it start from defaultCrl, which has them.
constexpr size_t TBS_REVOKED = 5;
// CertificateList elements by position.
constexpr size_t SIGNATURE_ALGORITHM = 1;
constexpr size_t SIGNATURE_VALUE = 2;

// Without parameters the SEQUENCE holds the identifier alone, which is the usual form for ECDSA.
// An explicit NULL has to be passed in and counts as a deviation from the profile.
Bytes algorithm(const char* oid, const std::vector<Bytes>& parameters = {})
{
    std::vector<Bytes> fields = {der::objectIdentifier(oid)};
    fields.insert(fields.end(), parameters.begin(), parameters.end());
    return der::sequence(fields);
}

const char* const ECDSA_WITH_SHA256 = "1.2.840.10045.4.3.2";
const char* const ECDSA_WITH_SHA384 = "1.2.840.10045.4.3.3";

// AuthorityKeyIdentifier ::= SEQUENCE { keyIdentifier [0] IMPLICIT OCTET STRING }, of the signer.
Bytes signerKeyIdentifier()
{
    const Bytes keyId = movra::zuv::testpki::keyIdentifier(signer().publicKeyUncompressed());
    return der::sequence({der::contextSpecific(0, false, keyId)});
}

// A bit string element (short form length) with its unused-bits octet set to one.
Bytes withOneUnusedBit(const Bytes& bitString)
{
    // Skips three octets: the tag, the length and the old count of unused bits. That is right only
    // for a one-octet length, thus for content below 128 octets; a signature with 32-byte numbers
    // takes at most 72 plus the count.
    return der::bitString(std::vector<uint8_t>(bitString.begin() + 3, bitString.end()), 1);
}

// GoogleTest allows only letters, digits and underscores in these names and rejects duplicates.
// The rules contain hyphens, so the conversion is left to profileRowName, and a pair of rule and
// variant must not occur twice.
std::string rowName(const testing::TestParamInfo<ProfileRow>& info)
{
    return movra::zuv::testpki::profileRowName(info.param.rule, info.param.variant);
}

const std::vector<ProfileRow>& profileRows()
{
    // A row holds the rule, a variant name, a function that makes the PEM text and the expected
    // outcome. The text is made only when the row's test runs, so registering the tests generates
    // no keys and encodes no CRL.
    static const std::vector<ProfileRow> rows = {
        {"pem-block", "OtherLabel", [] { return pemOf(defaultCrl(), "CRL"); }, Outcome::DeclinedFullRefuses},
        {"pem-block", "HeaderLine",
         [] {
             std::string text = pemOf(defaultCrl());
             // The line goes right behind BEGIN, and the blank line closes the headers. OpenSSL
             // expects such headers to start with Proc-Type, which is why the full decoder refuses
             // this block too.
             return text.insert(text.find('\n') + 1, "Comment: made for a test\n\n");
         },
         Outcome::DeclinedFullRefuses},
        {"pem-block", "TextAroundTheBlock", [] { return "before\n" + pemOf(defaultCrl()) + "after\n"; },
         Outcome::Taken},
        {"der-lengths", "LongFormWithLeadingZero", [] { return pemOf(lengthMutations(defaultCrl()).at(0)); },
         Outcome::DeclinedFullDecodes},
        {"der-lengths", "IndefiniteLength", [] { return pemOf(lengthMutations(defaultCrl()).at(1)); },
         Outcome::DeclinedFullDecodes},
        {"one-element", "OctetAfterTheCrl",
         [] {
             Bytes crl = defaultCrl();
             // The extra octet is inside the PEM block but behind the outer SEQUENCE, whose length
             // does not cover it. The full decoder reads the SEQUENCE and ignores the rest.
             crl.push_back(0x00);
             return pemOf(crl);
         },
         Outcome::DeclinedFullDecodes},
        {"signature-algorithm", "InnerSha384",
         [] {
             // Path {0} reaches the algorithm inside the signed part only. The outer one still
             // says SHA-256, so the two contradict each other.
             return crlEdited(defaultCrl(), {0},
                              [](MutantList& e) { e.at(TBS_SIGNATURE) = algorithm(ECDSA_WITH_SHA384); });
         },
         Outcome::DeclinedFullDecodes},
        {"signature-algorithm", "OuterWithNullParameters",
         [] {
             // The empty path addresses the outermost SEQUENCE, so here the inner algorithm stays
             // as it was.
             return crlEdited(defaultCrl(), {}, [](MutantList& e) {
                 e.at(SIGNATURE_ALGORITHM) = algorithm(ECDSA_WITH_SHA256, {der::null()});
             });
         },
         Outcome::DeclinedFullDecodes},
        {"version", "LeftOut",
         [] { return crlEdited(defaultCrl(), {0}, [](MutantList& e) { e.erase(e.begin() + TBS_VERSION); }); },
         Outcome::DeclinedFullDecodes},
        {"issuer", "OtherIssuerName",
         [] { return crlWith([](CrlBuilder& b) { b.issuer = movra::zuv::testpki::pkiName("Somebody Else"); }); },
         Outcome::Taken},
        {"update-times", "GeneralizedTimes",
         [] {
             return crlWith([](CrlBuilder& b) {
                 b.thisUpdate = CrlTime::generalizedTime(1'000'000'000);
                 // The last second of 2050, while thisUpdate lies in 2001, where UTCTime would do.
                 // The fast decoder has to take GeneralizedTime on both sides of the 2050
                 // boundary.
                 b.nextUpdate = CrlTime::generalizedTime(2'556'143'999);
             });
         },
         Outcome::Taken},
        {"update-times", "NoNextUpdate", [] { return crlWith([](CrlBuilder& b) { b.nextUpdate.reset(); }); },
         Outcome::DeclinedFullRefuses},
        {"update-times", "UnreadableThisUpdate",
         [] { return crlWith([](CrlBuilder& b) { b.thisUpdate = CrlTime::raw(TimeForm::UtcTime, "not a time"); }); },
         Outcome::DeclinedFullRefuses},
        {"revoked-list", "LeftOut", [] { return crlWith([](CrlBuilder& b) { b.revoked.clear(); }); }, Outcome::Taken},
        {"revoked-list", "Empty",
         [] {
             const Bytes withoutEntries = crlDerWith([](CrlBuilder& b) { b.revoked.clear(); });
             // The extensions are the last element, so inserting at end() - 1 puts the empty list
             // where the revoked entries belong. The builder leaves the list out when it has no
             // entries, hence the edit of the bytes.
             return crlEdited(withoutEntries, {0}, [](MutantList& e) { e.insert(e.end() - 1, der::sequence({})); });
         },
         Outcome::DeclinedFullDecodes},
        {"entry-serial-sign", "Negative", [] { return crlWith([](CrlBuilder& b) {
                                                   // revokeContent takes the content octets as they
                                                   // stand, whereas revoke takes a magnitude and adds a
                                                   // sign octet where needed. With the top bit set, ED
                                                   // CC is the negative number -4660.
                                                   b.revokeContent({0xED, 0xCC});
                                               }); },
         Outcome::DeclinedFullDecodes},
        {"entry-serial-sign", "Zero", [] { return crlWith([](CrlBuilder& b) { b.revoke({0x00}); }); }, Outcome::Taken},
        {"entry-serial-shortest", "NeedlessLeadingZero",
         [] { return crlWith([](CrlBuilder& b) {
                  // 0x12 has its top bit clear, so 12 34 already reads as positive and the zero in
                  // front is one octet too many.
                  b.revokeContent({0x00, 0x12, 0x34});
              }); },
         Outcome::DeclinedFullRefuses},
        {"entry-serial-shortest", "NeedlessLeadingOnes",
         [] { return crlWith([](CrlBuilder& b) {
                  // FF 80 is -128, which the single octet 80 expresses as well.
                  b.revokeContent({0xFF, 0x80});
              }); }, Outcome::DeclinedFullRefuses},
        {"entry-serial-shortest", "HighBitSetAfterItsZero",
         [] { return crlWith([](CrlBuilder& b) {
                  // Encoded as 00 80 12 34. This zero is required, since 80 would make the number
                  // negative, so the rule must not reject each serial that begins with a zero.
                  b.revoke({0x80, 0x12, 0x34});
              }); }, Outcome::Taken},
        {"entry-serial-shortest", "TwentyOctets",
         [] { return crlWith([](CrlBuilder& b) { b.revoke(Bytes(20, 0x7B)); }); }, Outcome::Taken},
        {"entry-date", "GeneralizedTime",
         [] { return crlWith([](CrlBuilder& b) { b.revoke({0x05}, CrlTime::generalizedTime(253'402'300'799)); }); },
         Outcome::Taken},
        {"entry-date", "Unreadable",
         [] { return crlWith([](CrlBuilder& b) { b.revoke({0x05}, CrlTime::raw(TimeForm::UtcTime, "not a time")); }); },
         Outcome::Taken},
        {"entry-extensions", "ReasonCode",
         [] {
             // The path leads to the first revoked entry, which holds a serial and a date. The
             // element appended is its extension list, a SEQUENCE around the single extension.
             return crlEdited(defaultCrl(), {0, TBS_REVOKED, 0}, [](MutantList& e) {
                 const Bytes reason =
                     der::sequence({der::objectIdentifier("2.5.29.21"), der::octetString(der::enumerated(1))});
                 e.push_back(der::sequence({reason}));
             });
         },
         Outcome::DeclinedFullDecodes},
        {"entry-extensions", "ReasonCodeCritical",
         [] {
             return crlEdited(defaultCrl(), {0, TBS_REVOKED, 0}, [](MutantList& e) {
                 // Differs from the row before only by the TRUE between identifier and value. That
                 // turns an entry the full decoder reads into one it refuses, because it accepts
                 // no critical entry extension.
                 const Bytes reason = der::sequence(
                     {der::objectIdentifier("2.5.29.21"), der::boolean(true), der::octetString(der::enumerated(1))});
                 e.push_back(der::sequence({reason}));
             });
         },
         Outcome::DeclinedFullRefuses},
        {"extension-encoding", "CrlNumberCriticalWrittenAsOne",
         [] {
             return crlWith([](CrlBuilder& b) {
                 // The builder's own number has to go first. Otherwise the CRL would hold two, and
                 // it would be declined for the duplicate and not for the flag, which is TRUE
                 // written as 01 where DER demands FF.
                 b.crlNumber.reset();
                 b.addExtension(CRL_NUMBER, der::integer(9), CriticalFlag::TrueAsOne);
             });
         },
         Outcome::DeclinedFullDecodes},
        {"extension-encoding", "AuthorityKeyIdentifierExplicitlyNotCritical",
         [] {
             return crlWith([](CrlBuilder& b) {
                 b.authorityKeyId.reset();
                 // FALSE is the default value of the flag, and DER leaves defaults out, so writing
                 // it is valid BER but not DER.
                 b.addExtension(AUTHORITY_KEY_ID, signerKeyIdentifier(), CriticalFlag::ExplicitFalse);
             });
         },
         Outcome::DeclinedFullDecodes},
        {"known-extensions", "UnknownExtension",
         [] { return crlWith([](CrlBuilder& b) { b.addExtension(UNKNOWN_OID, der::integer(7)); }); },
         Outcome::DeclinedFullDecodes},
        {"known-extensions", "UnknownExtensionCritical",
         [] { return crlWith([](CrlBuilder& b) { b.addExtension(UNKNOWN_OID, der::integer(7), true); }); },
         Outcome::DeclinedFullRefuses},
        {"known-extensions", "DeltaCrlIndicator",
         [] { return crlWith([](CrlBuilder& b) { b.addExtension("2.5.29.27", der::integer(1), true); }); },
         Outcome::DeclinedFullRefuses},
        {"known-extensions", "DeltaCrlIndicatorNotCritical",
         [] { return crlWith([](CrlBuilder& b) { b.addExtension("2.5.29.27", der::integer(1)); }); },
         Outcome::DeclinedFullDecodes},
        {"known-extensions", "SecondCrlNumber",
         [] { return crlWith([](CrlBuilder& b) { b.addExtension(CRL_NUMBER, der::integer(2)); }); },
         Outcome::DeclinedFullRefuses},
        {"critical-extensions", "CrlNumber",
         [] {
             return crlWith([](CrlBuilder& b) {
                 b.crlNumber.reset();
                 b.addExtension(CRL_NUMBER, der::integer(9), CriticalFlag::True);
             });
         },
         Outcome::Taken},
        {"critical-extensions", "AuthorityKeyIdentifier",
         [] {
             return crlWith([](CrlBuilder& b) {
                 b.authorityKeyId.reset();
                 b.addExtension(AUTHORITY_KEY_ID, signerKeyIdentifier(), CriticalFlag::True);
             });
         },
         Outcome::Taken},
        {"crl-number", "Missing", [] { return crlWith([](CrlBuilder& b) { b.crlNumber.reset(); }); },
         Outcome::DeclinedFullRefuses},
        {"crl-number", "NotAnInteger",
         [] {
             return crlWith([](CrlBuilder& b) {
                 // Removed so that the text value is the only CRL number, and its type the only
                 // reason to refuse.
                 b.crlNumber.reset();
                 b.addExtension(CRL_NUMBER, der::utf8String("nine"));
             });
         },
         Outcome::DeclinedFullRefuses},
        {"crl-number", "LargerThan32Bits", [] { return crlWith([](CrlBuilder& b) { b.crlNumber = 0x1'2345'6789; }); },
         Outcome::Taken},
        {"crl-number", "Negative", [] { return crlWith([](CrlBuilder& b) { b.crlNumber = -5; }); }, Outcome::Taken},
        {"authority-key-identifier", "LeftOut", [] { return crlWith([](CrlBuilder& b) { b.authorityKeyId.reset(); }); },
         Outcome::Taken},
        {"authority-key-identifier", "Unreadable",
         [] {
             return crlWith([](CrlBuilder& b) {
                 b.authorityKeyId.reset();
                 // A BOOLEAN tag that announces two octets, with none following. The full decoder
                 // falls back to the raw bytes when a value cannot be decoded, so it still reads
                 // this CRL.
                 b.addExtension(AUTHORITY_KEY_ID, {0x01, 0x02});
             });
         },
         Outcome::DeclinedFullDecodes},
        {"signature-value", "NotAnEcdsaSignature",
         [] { return crlWith([](CrlBuilder& b) { b.signatureDefect = SignatureDefect::NotDerEcdsa; }); },
         Outcome::Taken},
        {"signature-value", "Empty",
         [] { return crlWith([](CrlBuilder& b) { b.signatureDefect = SignatureDefect::Empty; }); }, Outcome::Taken},
        {"signature-value", "OneUnusedBit",
         [] {
             return crlEdited(defaultCrl(), {},
                              [](MutantList& e) { e.at(SIGNATURE_VALUE) = withOneUnusedBit(e.at(SIGNATURE_VALUE)); });
         },
         Outcome::DeclinedFullDecodes},
        {"signature-unchecked", "SignedWithAnotherKey",
         [] { return crlWith([](CrlBuilder& b) { b.signer = KeyPair::generate(); }); }, Outcome::Taken},
    };
    return rows;
}

class CrlProfile : public testing::TestWithParam<ProfileRow> {};

// The fast decoder may decline whatever it likes to leave to the full one, but where it takes a
// CRL its fields have to agree. The mismatch is checked on every row, declined ones included.
TEST_P(CrlProfile, FastDecoderDeclinesOrAgreesWithTheFullDecoder)
{
    const movra::zuv::testpki::CrlDecoderComparison comparison =
        movra::zuv::testpki::compareCrlDecoders(GetParam().pem(), keys());
    EXPECT_EQ(comparison.mismatch, "");
    // With the next line this spells out the outcomes: Taken means that both decoders succeed,
    // DeclinedFullDecodes that only the full one does, and DeclinedFullRefuses that neither does.
    // A row cannot express that the fast decoder takes what the full one refuses.
    EXPECT_EQ(comparison.fastTaken, GetParam().outcome == Outcome::Taken);
    EXPECT_EQ(comparison.fullDecoded, GetParam().outcome != Outcome::DeclinedFullRefuses);
}

INSTANTIATE_TEST_SUITE_P(Rules, CrlProfile, testing::ValuesIn(profileRows()), rowName);

// Keeps table and document in step in both directions: a rule added to the document without a row
// fails here, and so does a row whose rule was renamed or removed.
TEST(CrlProfileDocument, EveryRuleHasARowAndEveryRowARule)
{
    // A set, because several rows share a rule and one row is enough to cover it.
    std::set<std::string> rulesWithRows;
    for (const ProfileRow& row : profileRows()) {
        rulesWithRows.insert(row.rule);
    }
    // ZUV_SOURCE_DIR is joined to the path at compile time, so the document is read from the
    // source tree, which has to be present where the test runs.
    EXPECT_EQ(movra::zuv::testpki::profileRowsMismatch(
                  ZUV_SOURCE_DIR "/attestationlibrary/src/pckparser/CrlFastDecodeProfile.md", rulesWithRows),
              "");
}

} // namespace
