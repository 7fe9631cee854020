// The fast certificate decoder against the full one, on every kind of certificate the test PKI
// builder makes (well-formed and deliberately malformed), on PEM texts around them, and on many
// deterministic mutations of valid certificates: the fast decoder declines or gives exactly the
// full decoder's certificate, and the PEM constructor behaves as the full decoder does.
#include "attestationparsers/x509/CertificateDecoding.h"
#include "attestationparsers/ParserExceptions.h"
#include "opensslhelpers/OpensslTypes.h"
#include "testpki/CertificateBuilder.h"
#include "testpki/DerWriter.h"
#include "testpki/PlatformExtensionBuilder.h"
#include "testpki/checks/CertificateDecoderComparison.h"
#include "testpki/checks/DerMutations.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::CertificateBuilder;
using movra::zuv::testpki::CertificateTime;
using movra::zuv::testpki::compareCertificateDecoders;
using movra::zuv::testpki::CriticalFlag;
using movra::zuv::testpki::criticalFlagMutations;
using movra::zuv::testpki::cutsAndAdditions;
using movra::zuv::testpki::DecoderComparison;
using movra::zuv::testpki::integerMutations;
using movra::zuv::testpki::IssuedCertificate;
using movra::zuv::testpki::lengthMutations;
using movra::zuv::testpki::NameSpec;
using movra::zuv::testpki::octetMutations;
using movra::zuv::testpki::PlatformExtensionBuilder;
using movra::zuv::testpki::RequiredExtension;
using movra::zuv::testpki::TimeEncoding;
using movra::zuv::tolm::parser::x509::decodeCertificateFast;
namespace der = movra::zuv::testpki::der;
namespace openssl = movra::zuv::openssl;

// Made on first use and then shared by the tests of this process. Certificates issued later thus
// chain to the same root, and the returned reference stays valid for the rest of the run. Callers
// must not change it; withDer edits a copy for that reason.
const IssuedCertificate& rootCa()
{
    static const IssuedCertificate root = CertificateBuilder::rootCa().selfSigned();
    return root;
}

// Calling rootCa() inside the initialiser makes sure that the root exists first, whichever test
// runs first.
const IssuedCertificate& platformCa()
{
    static const IssuedCertificate platform = CertificateBuilder::platformCa().issuedBy(rootCa());
    return platform;
}

const IssuedCertificate& pckCertificate()
{
    static const IssuedCertificate pck = CertificateBuilder::pckCertificate().issuedBy(platformCa());
    return pck;
}

// A PCK certificate at the edges of the profile: a serial of three octets whose high bit is set
// (written after a 00), the platform extension critical besides key usage and basic
// constraints, and an extension of an unknown OID, not critical.
const IssuedCertificate& edgePckCertificate()
{
    static const IssuedCertificate pck = CertificateBuilder::pckCertificate()
                                             .serial({0x80, 0x12, 0x34})
                                             .platformExtension(PlatformExtensionBuilder(), true)
                                             .extension("1.3.6.1.4.1.99999.1", der::integer(7))
                                             .issuedBy(platformCa());
    return pck;
}

// Wraps DER in a PEM block without checking that it is a certificate, which lets mutants and wrong
// labels through to the decoders. Gives an empty string if OpenSSL cannot write the block.
std::string pemOf(const Bytes& der, const char* label = PEM_STRING_X509)
{
    const openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio(bio.get(), label, "", der.data(), static_cast<long>(der.size())) <= 0) {
        return {};
    }
    char* text = nullptr;
    // The pointer leads into the buffer that the BIO owns, and the text has no terminating NUL to
    // rely on. It is therefore copied with its length before the BIO is freed on return.
    const long length = BIO_get_mem_data(bio.get(), &text);
    return std::string(text, static_cast<size_t>(length));
}

// BMPString stores two octets per character, high octet first, so "M" becomes 00 4D. Putting a
// zero in front of each character is correct for ASCII input only.
std::string wideText(const std::string& ascii)
{
    std::string wide;
    for (const char c : ascii) {
        wide.push_back('\0');
        wide.push_back(c);
    }
    return wide;
}

// The certificates of the builder, each with whether the fast decoder must take it.
struct BuilderCase {
    const char* name;
    // A function rather than a finished certificate: the keys and signatures are made when the
    // test runs, not while GoogleTest registers the suite.
    std::function<IssuedCertificate()> make;
    bool fastTaken;
};

void PrintTo(const BuilderCase& param, std::ostream* out)
{
    *out << param.name;
}

class BuilderCertificates : public testing::TestWithParam<BuilderCase> {};

TEST_P(BuilderCertificates, FastDecoderAgreesWithTheFullDecoder)
{
    const IssuedCertificate issued = GetParam().make();
    // The comparison reports a difference as text, so an empty mismatch means that the decoders
    // agree or that the fast one declined.
    const DecoderComparison comparison = compareCertificateDecoders(issued.pem);
    EXPECT_EQ(comparison.mismatch, "");
    // Without this check a fast decoder that declined everything would pass. It also fixes which
    // unusual certificates go to the full decoder.
    EXPECT_EQ(comparison.fastTaken, GetParam().fastTaken);
}

// The edit has to come before issuedBy, because issuing builds and signs the certificate. What the
// edit changes is then covered by the signature, unless the edit replaces the signature itself.
IssuedCertificate tcbSigningWith(const std::function<void(CertificateBuilder&)>& edit)
{
    CertificateBuilder builder = CertificateBuilder::tcbSigning();
    edit(builder);
    return builder.issuedBy(rootCa());
}

// The same for PCK certificates, which the platform CA issues and which carry the platform
// extension.
IssuedCertificate pckWith(const std::function<void(CertificateBuilder&)>& edit)
{
    CertificateBuilder builder = CertificateBuilder::pckCertificate();
    edit(builder);
    return builder.issuedBy(platformCa());
}

// A false in the last column does not mean that the certificate is invalid, only that the fast
// decoder leaves it to the full one. Most rows change one property of a valid certificate, so a
// failure points at the rule that moved.
INSTANTIATE_TEST_SUITE_P(
    Certificates, BuilderCertificates,
    testing::Values(
        BuilderCase{"RootCa", [] { return rootCa(); }, true},
        BuilderCase{"PlatformCa", [] { return platformCa(); }, true},
        BuilderCase{"ProcessorCa", [] { return CertificateBuilder::processorCa().issuedBy(rootCa()); }, true},
        BuilderCase{"TcbSigning", [] { return tcbSigningWith([](CertificateBuilder&) {}); }, true},
        BuilderCase{"PckCertificate", [] { return pckCertificate(); }, true},
        BuilderCase{"CriticalPlatformExtension",
                    [] { return pckWith([](auto& b) { b.platformExtension(PlatformExtensionBuilder(), true); }); },
                    true},
        BuilderCase{"UnreadablePlatformExtension",
                    [] {
                        // The octets 01 02 announce a BOOLEAN of two octets that do not follow.
                        // The certificate is still taken, so decoding it does not depend on the
                        // platform extension being readable.
                        return pckWith([](auto& b) { b.platformExtension(PlatformExtensionBuilder().rawDer({1, 2})); });
                    },
                    true},
        BuilderCase{"SerialZero", [] { return tcbSigningWith([](auto& b) { b.serial({0x00}); }); }, true},
        BuilderCase{"SerialWithTopBit", [] { return tcbSigningWith([](auto& b) {
                                                 // C0 has its top bit set, so as a positive number it
                                                 // needs a leading 00 in DER. The decoders must agree
                                                 // on the serial in spite of that extra octet.
                                                 b.serial({0xC0, 0xFF});
                                             }); }, true},
        BuilderCase{"SerialOfTwentyBytes", [] { return tcbSigningWith([](auto& b) { b.serial(Bytes(20, 0xAB)); }); },
                    true},
        BuilderCase{"NegativeSerial", [] { return tcbSigningWith([](auto& b) {
                                               // Here the content octets are set directly. ED has
                                               // its top bit set and no 00 stands before it, so the
                                               // number is negative.
                                               b.serialContent({0xED, 0xCC});
                                           }); },
                    false},
        BuilderCase{"SerialWithNeedlessLeadingZero",
                    [] { return tcbSigningWith([](auto& b) {
                             // 12 has a clear top bit, so the 00 before it carries no information,
                             // and DER demands the shortest form.
                             b.serialContent({0x00, 0x12, 0x34});
                         }); }, false},
        BuilderCase{"SerialWithNeedlessLeadingOnes",
                    [] { return tcbSigningWith([](auto& b) {
                             // The same rule for negative numbers: FF 80 and 80 both mean -128, so
                             // the FF is needless.
                             b.serialContent({0xFF, 0x80});
                         }); }, false},
        BuilderCase{"GeneralizedTimes",
                    [] {
                        // The first time lies in the range that certificates normally write as
                        // UTCTime. The row shows that the fast decoder goes by the tag it finds
                        // and does not insist on the usual choice.
                        return tcbSigningWith([](auto& b) {
                            b.validity(CertificateTime{1'000'000'000, TimeEncoding::GeneralizedTime},
                                       CertificateTime{2'556'143'999, TimeEncoding::GeneralizedTime});
                        });
                    },
                    true},
        BuilderCase{"Before1950AndYear9999",
                    [] { return tcbSigningWith([](auto& b) { b.validity(-1'000'000'000, 253'402'300'799); }); }, true},
        BuilderCase{"UtcTimeWithoutSeconds",
                    [] {
                        // The text has ten digits and a Z, so it stops at the minutes. DER asks
                        // for seconds, yet the fast decoder takes this form and has to read the
                        // same time as the full one.
                        return tcbSigningWith([](auto& b) {
                            b.validity(CertificateTime{0, TimeEncoding::UtcTime, "2101010000Z"},
                                       CertificateTime{movra::zuv::testpki::DEFAULT_NOT_AFTER});
                        });
                    },
                    true},
        BuilderCase{"UnreadableTime",
                    [] {
                        // The tag is right but the content is not a time, so the fast decoder must
                        // decline instead of giving a certificate with a made-up validity.
                        return tcbSigningWith([](auto& b) {
                            b.validity(CertificateTime{0, TimeEncoding::UtcTime, "not a time"},
                                       CertificateTime{movra::zuv::testpki::DEFAULT_NOT_AFTER});
                        });
                    },
                    false},
        BuilderCase{"WithoutKeyUsage",
                    [] { return tcbSigningWith([](auto& b) { b.without(RequiredExtension::KeyUsage); }); }, false},
        BuilderCase{"WithoutAuthorityKeyIdentifier",
                    [] { return pckWith([](auto& b) { b.without(RequiredExtension::AuthorityKeyIdentifier); }); },
                    false},
        BuilderCase{"WithoutExtensions", [] { return tcbSigningWith([](auto& b) { b.withoutRequiredExtensions(); }); },
                    false},
        BuilderCase{"UnknownExtensionsCriticalOrNot",
                    [] {
                        // Two departures meet here: an unknown extension marked critical, and a
                        // second extension with the same OID. The next row has neither and is
                        // taken.
                        return tcbSigningWith([](auto& b) {
                            b.extension("1.3.6.1.4.1.99999.1", der::integer(7), true);
                            b.extension("1.3.6.1.4.1.99999.1", der::utf8String("second"));
                        });
                    },
                    false},
        BuilderCase{"UnknownExtensionNotCritical",
                    [] { return tcbSigningWith([](auto& b) { b.extension("1.3.6.1.4.1.99999.1", der::integer(7)); }); },
                    true},
        BuilderCase{"UnknownExtensionCriticalWrittenAsOne",
                    [] {
                        // DER writes true as FF. The value 01 is valid in BER only, so the fast
                        // decoder leaves it to the full one.
                        return tcbSigningWith([](auto& b) {
                            b.extension("1.3.6.1.4.1.99999.1", der::integer(7), CriticalFlag::TrueAsOne);
                        });
                    },
                    false},
        BuilderCase{"UnknownExtensionExplicitlyNotCritical",
                    [] {
                        // The critical flag defaults to false, and DER leaves out default values,
                        // so a false that is written out is not DER.
                        return tcbSigningWith([](auto& b) {
                            b.extension("1.3.6.1.4.1.99999.1", der::integer(7), CriticalFlag::ExplicitFalse);
                        });
                    },
                    false},
        BuilderCase{"SubjectKeyIdentifierCritical",
                    [] {
                        // Standard certificates do not mark this extension critical. The fast
                        // decoder declines the flag even though its encoding is correct.
                        return tcbSigningWith([](auto& b) {
                            b.criticalFlag(RequiredExtension::SubjectKeyIdentifier, CriticalFlag::True);
                        });
                    },
                    false},
        BuilderCase{"KeyUsageNotCritical",
                    [] {
                        // The counterpart to the row above: leaving out the flag of key usage is
                        // accepted, so the fast decoder does not demand the usual flag here.
                        return tcbSigningWith(
                            [](auto& b) { b.criticalFlag(RequiredExtension::KeyUsage, CriticalFlag::Absent); });
                    },
                    true},
        BuilderCase{"KeyUsageCriticalWrittenAsOne",
                    [] {
                        // The encoding rule for the flag holds for known extensions too, not just
                        // for unknown ones.
                        return tcbSigningWith(
                            [](auto& b) { b.criticalFlag(RequiredExtension::KeyUsage, CriticalFlag::TrueAsOne); });
                    },
                    false},
        BuilderCase{"PlatformExtensionCriticalWrittenAsOne",
                    [] {
                        // The same rule once more for the platform extension, which is added to
                        // the certificate in a different way.
                        return pckWith(
                            [](auto& b) { b.platformExtension(PlatformExtensionBuilder(), CriticalFlag::TrueAsOne); });
                    },
                    false},
        BuilderCase{"KnownExtensionThatCannotBePrinted",
                    [] { return tcbSigningWith([](auto& b) {
                             b.extension("2.5.29.15", {0xFF, 0x00, 0x11});
                         }); }, true},
        BuilderCase{"UnknownExtensionWithoutValue",
                    [] { return tcbSigningWith([](auto& b) { b.extension("1.3.6.1.4.1.99999.2", {}); }); }, true},
        BuilderCase{"BmpStringCommonName",
                    [] {
                        // The name attribute holds two octets per character, so the decoders have
                        // to convert it to the same text instead of copying its octets.
                        return tcbSigningWith([](auto& b) {
                            b.subjectAttribute(NID_commonName, wideText("Movra ZUV TCB Signing"), V_ASN1_BMPSTRING);
                        });
                    },
                    true},
        BuilderCase{"EmptySubjectName", [] { return tcbSigningWith([](auto& b) { b.subject(NameSpec{}); }); }, true},
        BuilderCase{
            "OtherIssuerName",
            [] { return tcbSigningWith([](auto& b) { b.issuerName(movra::zuv::testpki::pkiName("Somebody Else")); }); },
            true},
        BuilderCase{"Version1", [] { return tcbSigningWith([](auto& b) { b.version(1); }); }, false},
        BuilderCase{"Version2", [] { return tcbSigningWith([](auto& b) { b.version(2); }); }, false},
        BuilderCase{
            "SignedWithAnotherKey",
            [] { return tcbSigningWith([](auto& b) { b.signedWith(movra::zuv::testpki::KeyPair::generate()); }); },
            true},
        BuilderCase{"EmptySignature", [] { return tcbSigningWith([](auto& b) { b.signatureValue({}); }); }, false},
        BuilderCase{"SignatureNotEcdsa",
                    [] { return tcbSigningWith([](auto& b) {
                             // The sequence announces three octets but only two follow, so no pair
                             // of ECDSA integers can be read from it.
                             b.signatureValue({0x30, 0x03, 0x02, 0x01});
                         }); }, false},
        BuilderCase{"SignatureWithTrailingBytes",
                    [] {
                        // 30 06 covers the two integers, each with the value 1, and AA lies behind
                        // the sequence. Unlike the cut-off signature above, this one is taken, and
                        // both decoders must read the same integers.
                        return tcbSigningWith([](auto& b) {
                            b.signatureValue({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0xAA});
                        });
                    },
                    true}),
    [](const testing::TestParamInfo<BuilderCase>& param) { return std::string(param.param.name); });

// PEM texts around a certificate, each with whether the fast decoder must take it.
struct TextCase {
    const char* name;
    // Gives whole PEM text instead of a certificate, since the surroundings of the block are what
    // these rows vary.
    std::function<std::string()> make;
    bool fastTaken;
};

void PrintTo(const TextCase& param, std::ostream* out)
{
    *out << param.name;
}

class CertificateTexts : public testing::TestWithParam<TextCase> {};

TEST_P(CertificateTexts, FastDecoderAgreesWithTheFullDecoder)
{
    const DecoderComparison comparison = compareCertificateDecoders(GetParam().make());
    EXPECT_EQ(comparison.mismatch, "");
    EXPECT_EQ(comparison.fastTaken, GetParam().fastTaken);
}

// The DER stays that of a valid certificate, so the label alone decides the outcome.
std::string withLabel(const char* label)
{
    return pemOf(pckCertificate().der, label);
}

// Edits a copy, because pckCertificate() returns the object that other tests share. The PEM is
// written anew, so its base64 matches the edited octets.
std::string withDer(const std::function<void(Bytes&)>& edit)
{
    Bytes der = pckCertificate().der;
    edit(der);
    return pemOf(der);
}

// Text before and after the block and blocks of another kind are skipped, and the first
// certificate counts. The older labels, header lines and a NUL before the block are left to the
// full decoder. The NUL row gives the length 2 explicitly, since a string made from the literal
// alone would end before the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, CertificateTexts,
    testing::Values(
        TextCase{"LeadingTextAndASecondBlock",
                 [] { return "header line\n" + pckCertificate().pem + rootCa().pem + "trailer\n"; }, true},
        TextCase{"AfterAnotherKindOfBlock", [] { return withLabel("X509 CRL") + pckCertificate().pem; }, true},
        TextCase{"NoLineFeedAfterTheEndLine",
                 [] { return pckCertificate().pem.substr(0, pckCertificate().pem.size() - 1); }, true},
        TextCase{"CarriageReturnsBeforeLineFeeds",
                 [] {
                     // Turns each line feed into CR LF, the line ending of text files on Windows,
                     // and leaves the other characters as they are.
                     std::string text;
                     for (const char c : pckCertificate().pem) {
                         text += c == '\n' ? std::string("\r\n") : std::string(1, c);
                     }
                     return text;
                 },
                 true},
        TextCase{"OldCertificateLabel", [] { return withLabel("X509 CERTIFICATE"); }, false},
        TextCase{"TrustedCertificateLabel", [] { return withLabel("TRUSTED CERTIFICATE"); }, false},
        TextCase{"HeaderLine",
                 [] {
                     // The insertion point is just behind the BEGIN line, where PEM headers
                     // belong. The empty line ends the headers; without it the base64 would not be
                     // recognised as the body.
                     std::string text = pckCertificate().pem;
                     return text.insert(text.find('\n') + 1, "Comment: made for a test\n\n");
                 },
                 false},
        TextCase{"NulBeforeTheBlock", [] { return std::string("x\0", 2) + pckCertificate().pem; }, false},
        TextCase{"BytesAfterTheCertificateInTheBlock", [] { return withDer([](Bytes& d) { d.push_back(0); }); }, false},
        TextCase{"EmptyBlock", [] { return pemOf({}); }, false},
        TextCase{"NoBlock", [] { return std::string("no certificate here\n"); }, false}),
    [](const testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });

// By default OpenSSL asks on the terminal for the passphrase of an encrypted block, which would
// make a program without a user hang. This test fixes that parsing fails at once instead.
TEST(FastCertificateDecoder, EncryptedBlockIsDeclinedAndRefusedWithoutAskingForAPassphrase)
{
    std::string text = pckCertificate().pem;
    // Proc-Type and DEK-Info mark the block as encrypted. The body is left in the clear, which
    // does not matter because reading must stop before decryption.
    text.insert(text.find('\n') + 1,
                "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,000102030405060708090A0B0C0D0E0F\n\n");
    EXPECT_FALSE(decodeCertificateFast(text).has_value());
    try {
        const movra::zuv::tolm::parser::x509::Certificate certificate(text);
        // Reached without an exception, the line after this one records a failure; otherwise
        // control goes straight to the handler.
        ADD_FAILURE() << "no exception";
    } catch (const movra::zuv::tolm::parser::FormatException& error) {
        // OpenSSL gives this reason when the passphrase callback returns an error. Finding it
        // shows that the refusal came from the callback, and not from a later failure to decrypt
        // or decode.
        EXPECT_NE(std::string(error.what()).find("bad password read"), std::string::npos) << error.what();
    }
}

// Pairs a valid certificate with a way of damaging it. Both are functions, so neither the
// certificate nor its mutants exist until the test runs.
struct MutationCase {
    const char* name;
    std::function<const IssuedCertificate&()> certificate;
    // Works on the DER and not on the PEM text. The mutants are encoded afterwards, so the damage
    // reaches the certificate decoders instead of failing as bad base64.
    std::function<std::vector<Bytes>(const Bytes&)> mutate;
};

void PrintTo(const MutationCase& param, std::ostream* out)
{
    *out << param.name;
}

class CertificateMutations : public testing::TestWithParam<MutationCase> {};

// Which mutants the fast decoder takes is not fixed here, unlike in the tables above. It may
// decline as it likes, but what it takes must match the full decoder.
TEST_P(CertificateMutations, FastDecoderDeclinesOrAgreesWithTheFullDecoder)
{
    const std::vector<Bytes> mutants = GetParam().mutate(GetParam().certificate().der);
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(mutants.empty());
    size_t fastTaken = 0;
    // Counts mutants that the full decoder reads and the fast one leaves to it. These cost speed
    // but are no disagreement.
    size_t declinedButDecoded = 0;
    size_t mismatches = 0;
    for (size_t index = 0; index < mutants.size(); ++index) {
        const DecoderComparison comparison = compareCertificateDecoders(pemOf(mutants[index]));
        fastTaken += comparison.fastTaken ? 1 : 0;
        declinedButDecoded += !comparison.fastTaken && comparison.fullDecoded ? 1 : 0;
        // The increment stands behind the &&, so it runs for real mismatches only and counts them
        // all, while just the first five are printed. With 12 mismatches the log shows five
        // messages and the check below reports 12.
        if (!comparison.mismatch.empty() && ++mismatches <= 5) {
            ADD_FAILURE() << "mutant " << index << ": " << comparison.mismatch;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << mutants.size() << " mutants";
    // Both kinds of outcome occur, so the comparison has something to compare.
    EXPECT_GT(fastTaken + declinedButDecoded, 0u);
    // The counts go into the test report and are not checked. They show how much the fast decoder
    // takes, so a drop after a change can be noticed even though the test still passes.
    RecordProperty("mutants", static_cast<int>(mutants.size()));
    RecordProperty("fastTaken", static_cast<int>(fastTaken));
    RecordProperty("declinedButDecoded", static_cast<int>(declinedButDecoded));
}

// The PCK certificate, the root and the edge certificate have different fields and extensions, so
// the same mutation reaches different parts of the decoders. The integer mutations run on the edge
// certificate, whose serial has the sign octet that such changes affect. A mutator added here must
// return at least one mutant for its certificate.
INSTANTIATE_TEST_SUITE_P(
    Mutants, CertificateMutations,
    testing::Values(MutationCase{"PckOctets", pckCertificate, octetMutations},
                    MutationCase{"PckLengths", pckCertificate, lengthMutations},
                    MutationCase{"PckCutsAndAdditions", pckCertificate, cutsAndAdditions},
                    MutationCase{"RootCaOctets", rootCa, octetMutations},
                    MutationCase{"RootCaLengths", rootCa, lengthMutations},
                    MutationCase{"RootCaCutsAndAdditions", rootCa, cutsAndAdditions},
                    MutationCase{"PckCriticalFlags", pckCertificate, criticalFlagMutations},
                    MutationCase{"RootCaCriticalFlags", rootCa, criticalFlagMutations},
                    MutationCase{"EdgePckOctets", edgePckCertificate, octetMutations},
                    MutationCase{"EdgePckLengths", edgePckCertificate, lengthMutations},
                    MutationCase{"EdgePckCriticalFlags", edgePckCertificate, criticalFlagMutations},
                    MutationCase{"EdgePckIntegers", edgePckCertificate, integerMutations}),
    [](const testing::TestParamInfo<MutationCase>& param) { return std::string(param.param.name); });

} // namespace
