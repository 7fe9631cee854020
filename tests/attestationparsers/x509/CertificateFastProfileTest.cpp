// The fast certificate decoder's profile (CertificateFastDecodeProfile.md beside the decoder), rule
// by rule: for each rule, certificates that break it are declined (and the full decoder reads or
// refuses them on its own) and certificates at its edges are taken, with the full decoder's
// result. Every rule of the document has a row here, and every row names a rule of the document.
#include "attestationparsers/x509/CertificateDecoding.h"
#include "testpki/CertificateBuilder.h"
#include "testpki/CrlBuilder.h"
#include "testpki/DerWriter.h"
#include "testpki/PlatformExtensionBuilder.h"
#include "testpki/checks/CertificateDecoderComparison.h"
#include "testpki/checks/DerMutations.h"
#include "testpki/checks/ProfileDocument.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::CertificateBuilder;
using movra::zuv::testpki::CertificateTime;
using movra::zuv::testpki::CriticalFlag;
using movra::zuv::testpki::editElements;
using movra::zuv::testpki::IssuedCertificate;
using movra::zuv::testpki::lengthMutations;
using movra::zuv::testpki::MutantList;
using movra::zuv::testpki::Outcome;
using movra::zuv::testpki::PlatformExtensionBuilder;
using movra::zuv::testpki::ProfileRow;
using movra::zuv::testpki::RequiredExtension;
using movra::zuv::testpki::TimeEncoding;
namespace der = movra::zuv::testpki::der;

// Built on first use and kept for the life of the process, so certificates issued here at
// different times still chain to one root key. Being function-local, it needs no particular order
// of initialization among the file's statics.
const IssuedCertificate& rootCa()
{
    static const IssuedCertificate root = CertificateBuilder::rootCa().selfSigned();
    return root;
}

// Calls rootCa() while initializing, which makes sure the root exists first and that the platform
// CA is issued under the same root key that the TCB signing certificates use.
const IssuedCertificate& platformCa()
{
    static const IssuedCertificate platform = CertificateBuilder::platformCa().issuedBy(rootCa());
    return platform;
}

// The edit runs on the builder before issuing, so the changed fields are under the issuer's
// signature, unless the edit sets the signature itself. tcbSigningEdited works the other way
// round: it changes finished DER and does not sign again.
std::string tcbSigningWith(const std::function<void(CertificateBuilder&)>& edit)
{
    CertificateBuilder builder = CertificateBuilder::tcbSigning();
    edit(builder);
    return builder.issuedBy(rootCa()).pem;
}

// As tcbSigningWith, but for a PCK certificate under the platform CA. The rows about the platform
// extension go through here.
std::string pckWith(const std::function<void(CertificateBuilder&)>& edit)
{
    CertificateBuilder builder = CertificateBuilder::pckCertificate();
    edit(builder);
    return builder.issuedBy(platformCa()).pem;
}

// The label is a parameter so that a row can wrap unchanged DER under another PEM type. The
// default, PEM_STRING_X509, is "CERTIFICATE".
std::string pemOf(const Bytes& der, const std::string& label = PEM_STRING_X509)
{
    return movra::zuv::testpki::pemBlock(label, der);
}

// One fixed encoding shared by the rows that work on bytes. It is returned by const reference, so
// a row has to copy it before changing anything.
const Bytes& tcbSigningDer()
{
    static const Bytes der = CertificateBuilder::tcbSigning().issuedBy(rootCa()).der;
    return der;
}

// The TCB signing certificate with the elements inside one of its elements edited (path as
// editElements takes it: {} the Certificate, {0} the TBSCertificate, {0, 6} its key info).
std::string tcbSigningEdited(const std::vector<size_t>& path, const std::function<void(MutantList&)>& edit)
{
    return pemOf(editElements(tcbSigningDer(), path, edit));
}

// TBSCertificate elements by position: version, serial, signature, issuer, validity, subject, key.
constexpr size_t TBS_SIGNATURE = 2;
// The count includes the explicit version element at position 0. A version 1 certificate leaves
// that element out, which would move each later position down by one, so these positions suit only
// DER that states its version.
constexpr size_t TBS_PUBLIC_KEY_INFO = 6;
// Certificate elements by position.
constexpr size_t SIGNATURE_ALGORITHM = 1;
constexpr size_t SIGNATURE_VALUE = 2;

// Without parameters the SEQUENCE holds the OID alone, which is the form ECDSA signature
// algorithms take. The parameter list serves the rows that add a NULL or name a curve.
Bytes algorithm(const char* oid, const std::vector<Bytes>& parameters = {})
{
    std::vector<Bytes> fields = {der::objectIdentifier(oid)};
    fields.insert(fields.end(), parameters.begin(), parameters.end());
    return der::sequence(fields);
}

const char* const ECDSA_WITH_SHA256 = "1.2.840.10045.4.3.2";
const char* const ECDSA_WITH_SHA384 = "1.2.840.10045.4.3.3";

// A bit string element (short form length) with its unused-bits octet set to one.
Bytes withOneUnusedBit(const Bytes& bitString)
{
    // The three skipped octets are the tag, one length octet and the old unused-bits octet. This
    // holds only below 128 content octets; a P-256 signature takes at most 72, or 73 with the
    // unused-bits octet.
    return der::bitString(std::vector<uint8_t>(bitString.begin() + 3, bitString.end()), 1);
}

// Parameter names in gtest may hold only letters, digits and underscores, and must not repeat
// within a suite. The rule ids contain hyphens, so the name comes from a helper, and a rule must
// not use the same variant twice.
std::string rowName(const testing::TestParamInfo<ProfileRow>& info)
{
    return movra::zuv::testpki::profileRowName(info.param.rule, info.param.variant);
}

// Each row gives a rule id, a variant, a function that makes the PEM and the expected outcome. The
// PEM is made only when a test calls the function, so registering the tests or collecting the rule
// ids issues no certificates. The rule string has to match an id in the profile document, or the
// document test at the end fails.
const std::vector<ProfileRow>& profileRows()
{
    static const std::vector<ProfileRow> rows = {
        {"pem-block", "OldCertificateLabel", [] { return pemOf(tcbSigningDer(), "X509 CERTIFICATE"); },
         Outcome::DeclinedFullDecodes},
        {"pem-block", "HeaderLine",
         [] {
             // The text goes in right after the BEGIN line, where PEM allows headers, and the
             // blank line ends the header part. The base64 that follows is untouched, so the
             // header alone causes the refusal.
             std::string text = pemOf(tcbSigningDer());
             return text.insert(text.find('\n') + 1, "Comment: made for a test\n\n");
         },
         Outcome::DeclinedFullRefuses},
        {"pem-block", "TextAroundTheBlock", [] { return "before\n" + pemOf(tcbSigningDer()) + "after\n"; },
         Outcome::Taken},
        {"der-lengths", "LongFormWithLeadingZero", [] { return pemOf(lengthMutations(tcbSigningDer()).at(0)); },
         Outcome::DeclinedFullDecodes},
        {"der-lengths", "IndefiniteLength", [] { return pemOf(lengthMutations(tcbSigningDer()).at(1)); },
         Outcome::DeclinedFullDecodes},
        {"one-element", "OctetAfterTheCertificate",
         [] {
             // The extra octet lies outside the outer SEQUENCE, whose length still covers just the
             // certificate. A reader that takes one element and stops never meets it, which is why
             // the full decoder is expected to succeed.
             Bytes der = tcbSigningDer();
             der.push_back(0x00);
             return pemOf(der);
         },
         Outcome::DeclinedFullDecodes},
        {"signature-algorithm", "InnerSha384",
         [] {
             // Only the algorithm inside the TBSCertificate changes. The outer one still says
             // SHA-256, so the two disagree, and the row expects the full decoder to read the
             // certificate all the same.
             return tcbSigningEdited({0}, [](MutantList& e) { e.at(TBS_SIGNATURE) = algorithm(ECDSA_WITH_SHA384); });
         },
         Outcome::DeclinedFullDecodes},
        {"signature-algorithm", "OuterWithNullParameters",
         [] {
             // The empty path selects the Certificate's own elements, hence the outer algorithm.
             // Its OID stays the same and only the NULL is added, so the parameters alone decide
             // the outcome.
             return tcbSigningEdited(
                 {}, [](MutantList& e) { e.at(SIGNATURE_ALGORITHM) = algorithm(ECDSA_WITH_SHA256, {der::null()}); });
         },
         Outcome::DeclinedFullDecodes},
        {"version", "Version2", [] { return tcbSigningWith([](auto& b) { b.version(2); }); },
         Outcome::DeclinedFullDecodes},
        {"serial-sign", "Negative", [] { return tcbSigningWith([](auto& b) {
                                             // serialContent writes the INTEGER octets as given,
                                             // with no sign octet in front. The top bit of 0xED is
                                             // set, so ED CC reads as a negative number: 0xEDCC -
                                             // 0x10000 = -0x1234.
                                             b.serialContent({0xED, 0xCC});
                                         }); },
         Outcome::DeclinedFullDecodes},
        {"serial-sign", "Zero", [] { return tcbSigningWith([](auto& b) { b.serial({0x00}); }); }, Outcome::Taken},
        {"serial-shortest", "NeedlessLeadingZero",
         [] { return tcbSigningWith([](auto& b) {
                  // The first nine bits are all zero, so 12 34 would encode the same number in
                  // fewer octets. DER forbids the longer form.
                  b.serialContent({0x00, 0x12, 0x34});
              }); },
         Outcome::DeclinedFullRefuses},
        {"serial-shortest", "NeedlessLeadingOnes",
         [] { return tcbSigningWith([](auto& b) {
                  // The negative counterpart: the first nine bits are all ones, and 80 alone
                  // already means -128.
                  b.serialContent({0xFF, 0x80});
              }); }, Outcome::DeclinedFullRefuses},
        {"serial-shortest", "HighBitSetAfterItsZero",
         [] { return tcbSigningWith([](auto& b) {
                  // Unlike serialContent, serial puts a zero before a set top bit, giving 00 80 12
                  // 34. Here the zero is needed to keep the number positive, so the encoding is
                  // already the shortest.
                  b.serial({0x80, 0x12, 0x34});
              }); }, Outcome::Taken},
        {"serial-shortest", "TwentyOctets", [] { return tcbSigningWith([](auto& b) { b.serial(Bytes(20, 0x7B)); }); },
         Outcome::Taken},
        {"names", "BmpStringCommonName",
         [] {
             // BMPString uses two octets per character, so "TCB" takes six. The explicit length
             // matters: without it the string would end at the first NUL and come out empty.
             return tcbSigningWith(
                 [](auto& b) { b.subjectAttribute(NID_commonName, std::string("\0T\0C\0B", 6), V_ASN1_BMPSTRING); });
         },
         Outcome::Taken},
        {"names", "EmptySubject", [] { return tcbSigningWith([](auto& b) { b.subject({}); }); }, Outcome::Taken},
        {"validity", "GeneralizedTimes",
         [] {
             return tcbSigningWith([](auto& b) {
                 // The first time is in 2001, where certificates normally use UTCTime. Taking it
                 // shows that the fast decoder goes by the tag and does not insist on the usual
                 // form for the year.
                 b.validity(CertificateTime{1'000'000'000, TimeEncoding::GeneralizedTime},
                            CertificateTime{2'556'143'999, TimeEncoding::GeneralizedTime});
             });
         },
         Outcome::Taken},
        {"validity", "UnreadableTime",
         [] {
             return tcbSigningWith([](auto& b) {
                 b.validity(CertificateTime{0, TimeEncoding::UtcTime, "not a time"},
                            CertificateTime{movra::zuv::testpki::DEFAULT_NOT_AFTER});
             });
         },
         Outcome::DeclinedFullRefuses},
        {"public-key", "CompressedPointMarker",
         [] {
             return tcbSigningEdited({0, TBS_PUBLIC_KEY_INFO}, [](MutantList& e) {
                 Bytes point = e.at(1);
                 // Octets 0 to 2 of the bit string are tag, length and unused bits, so octet 3 is
                 // the point's format marker. It turns from 04 (uncompressed) to 02 (compressed)
                 // while both coordinates stay, leaving a length that no longer fits the marker.
                 point.at(3) = 0x02;
                 e.at(1) = point;
             });
         },
         Outcome::DeclinedFullDecodes},
        {"public-key", "OtherCurve",
         [] {
             return tcbSigningEdited({0, TBS_PUBLIC_KEY_INFO}, [](MutantList& e) {
                 // The algorithm now names secp384r1 while the point is still the 65-octet P-256
                 // one. The full decoder is expected to read the certificate even so.
                 e.at(0) = algorithm("1.2.840.10045.2.1", {der::objectIdentifier("1.3.132.0.34")});
             });
         },
         Outcome::DeclinedFullDecodes},
        {"unique-identifiers", "SubjectUniqueId",
         [] {
             return tcbSigningEdited({0}, [](MutantList& e) {
                 // Placed before the last element, the extensions, because X.509 puts the [2]
                 // identifier between the key and the extensions. The content is an unused-bits
                 // octet followed by one octet of data.
                 e.insert(e.end() - 1, der::contextSpecific(2, false, Bytes{0x00, 0xAB}));
             });
         },
         Outcome::DeclinedFullDecodes},
        {"required-extensions", "WithoutKeyUsage",
         [] { return tcbSigningWith([](auto& b) { b.without(RequiredExtension::KeyUsage); }); },
         Outcome::DeclinedFullRefuses},
        {"required-extensions", "WithoutExtensions",
         [] { return tcbSigningWith([](auto& b) { b.withoutRequiredExtensions(); }); }, Outcome::DeclinedFullRefuses},
        {"extension-encoding", "KnownExtensionCriticalWrittenAsOne",
         [] {
             // DER writes TRUE as FF, while a more lenient reader takes any nonzero octet. The
             // fast decoder leaves the other spelling to the full one.
             return tcbSigningWith(
                 [](auto& b) { b.criticalFlag(RequiredExtension::KeyUsage, CriticalFlag::TrueAsOne); });
         },
         Outcome::DeclinedFullDecodes},
        {"extension-encoding", "PlatformExtensionCriticalWrittenAsOne",
         [] {
             return pckWith([](auto& b) { b.platformExtension(PlatformExtensionBuilder(), CriticalFlag::TrueAsOne); });
         },
         Outcome::DeclinedFullDecodes},
        {"extension-encoding", "UnknownExtensionExplicitlyNotCritical",
         [] {
             // FALSE is the default for this flag and DER leaves defaults out, so writing it is an
             // encoding error even though the meaning is the same as no flag.
             return tcbSigningWith(
                 [](auto& b) { b.extension("1.3.6.1.4.1.99999.1", der::integer(7), CriticalFlag::ExplicitFalse); });
         },
         Outcome::DeclinedFullDecodes},
        {"critical-extensions", "KnownExtensionNotProcessed",
         [] {
             return tcbSigningWith(
                 [](auto& b) { b.criticalFlag(RequiredExtension::SubjectKeyIdentifier, CriticalFlag::True); });
         },
         Outcome::DeclinedFullRefuses},
        {"critical-extensions", "UnknownExtension",
         [] { return tcbSigningWith([](auto& b) { b.extension("1.3.6.1.4.1.99999.1", der::integer(7), true); }); },
         Outcome::DeclinedFullRefuses},
        {"critical-extensions", "UnknownExtensionNotMarked",
         [] { return tcbSigningWith([](auto& b) { b.extension("1.3.6.1.4.1.99999.1", der::integer(7)); }); },
         Outcome::Taken},
        {"critical-extensions", "KeyUsageAndBasicConstraints", [] { return tcbSigningWith([](auto&) {}); },
         Outcome::Taken},
        {"critical-extensions", "PlatformExtension",
         [] { return pckWith([](auto& b) { b.platformExtension(PlatformExtensionBuilder(), true); }); },
         Outcome::Taken},
        {"extension-values", "KnownExtensionThatCannotBePrinted",
         [] { return tcbSigningWith([](auto& b) {
                  // This OID is key usage, so the certificate now carries it twice: the builder's
                  // good one and this unreadable one. Neither decoder is to refuse it for that.
                  b.extension("2.5.29.15", {0xFF, 0x00, 0x11});
              }); }, Outcome::Taken},
        {"extension-values", "UnreadablePlatformExtension",
         [] { return pckWith([](auto& b) {
                  // The octets 01 02 announce two octets of content that do not follow. Both
                  // decoders are still expected to accept the certificate.
                  b.platformExtension(PlatformExtensionBuilder().rawDer({1, 2}));
              }); },
         Outcome::Taken},
        {"signature-value", "Empty", [] { return tcbSigningWith([](auto& b) { b.signatureValue({}); }); },
         Outcome::DeclinedFullRefuses},
        {"signature-value", "NotAnEcdsaSignature",
         [] { return tcbSigningWith([](auto& b) {
                  // The SEQUENCE claims three octets but only two follow, so no ECDSA signature
                  // can be read from it.
                  b.signatureValue({0x30, 0x03, 0x02, 0x01});
              }); },
         Outcome::DeclinedFullRefuses},
        {"signature-value", "OneUnusedBit",
         [] {
             return tcbSigningEdited(
                 {}, [](MutantList& e) { e.at(SIGNATURE_VALUE) = withOneUnusedBit(e.at(SIGNATURE_VALUE)); });
         },
         Outcome::DeclinedFullDecodes},
        {"signature-value", "OctetsAfterTheSignature",
         [] {
             return tcbSigningWith([](auto& b) {
                 // The first eight octets are a complete signature with r = 1 and s = 1; AA comes
                 // after its end. Both decoders are expected to accept it.
                 b.signatureValue({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0xAA});
             });
         },
         Outcome::Taken},
        {"signature-unchecked", "SignedWithAnotherKey",
         [] { return tcbSigningWith([](auto& b) { b.signedWith(movra::zuv::testpki::KeyPair::generate()); }); },
         Outcome::Taken},
    };
    return rows;
}

class CertificateProfile : public testing::TestWithParam<ProfileRow> {};

// Taken expects both flags true, DeclinedFullDecodes only fullDecoded, and DeclinedFullRefuses
// neither. The mismatch text is checked for every row, so a certificate the fast decoder takes
// with a different result fails even when the flags are right.
TEST_P(CertificateProfile, FastDecoderDeclinesOrAgreesWithTheFullDecoder)
{
    const movra::zuv::testpki::DecoderComparison comparison =
        movra::zuv::testpki::compareCertificateDecoders(GetParam().pem());
    EXPECT_EQ(comparison.mismatch, "");
    EXPECT_EQ(comparison.fastTaken, GetParam().outcome == Outcome::Taken);
    EXPECT_EQ(comparison.fullDecoded, GetParam().outcome != Outcome::DeclinedFullRefuses);
}

INSTANTIATE_TEST_SUITE_P(Rules, CertificateProfile, testing::ValuesIn(profileRows()), rowName);

TEST(CertificateProfileDocument, EveryRuleHasARowAndEveryRowARule)
{
    // A set, because a rule may have several variants while the document is compared by rule id. A
    // rule added to the document without a row fails here, as does a row whose id the document
    // lacks.
    std::set<std::string> rulesWithRows;
    for (const ProfileRow& row : profileRows()) {
        rulesWithRows.insert(row.rule);
    }
    EXPECT_EQ(movra::zuv::testpki::profileRowsMismatch(
                  ZUV_SOURCE_DIR "/attestationparsers/x509/CertificateFastDecodeProfile.md", rulesWithRows),
              "");
}

} // namespace
