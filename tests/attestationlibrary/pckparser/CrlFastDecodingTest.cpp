// The fast CRL decoder against the full one, on the CRLs the test PKI builder makes (of the
// profile and off it), on PEM texts around them, and on many deterministic mutations of a small
// valid CRL: the fast decoder declines or gives exactly the full decoder's fields, the store
// agrees with the full decoder, and the store's signature check answers as X509_CRL_verify does,
// with the signer's key and with another key.
#include "attestationlibrary/src/pckparser/CrlFastDecoding.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationlibrary/verifiers/CommonVerifier.h"
#include "attestationparsers/VerifyCallCache.h"
#include "testpki/Collateral.h"
#include "testpki/CrlBuilder.h"
#include "testpki/DerWriter.h"
#include "testpki/KeyPair.h"
#include "testpki/checks/CrlDecoderComparison.h"
#include "testpki/checks/DerMutations.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using movra::zuv::testpki::Bytes;
using movra::zuv::testpki::compareCrlDecoders;
using movra::zuv::testpki::CrlBuilder;
using movra::zuv::testpki::CrlDecoderComparison;
using movra::zuv::testpki::CrlTime;
using movra::zuv::testpki::KeyPair;
using movra::zuv::testpki::MutantList;
using movra::zuv::testpki::SignatureDefect;
using movra::zuv::testpki::TimeForm;
namespace der = movra::zuv::testpki::der;
namespace pckparser = movra::zuv::kivo::pckparser;
namespace openssl = movra::zuv::openssl;

// The key pair is made on the first call and then shared by the whole test program. A CRL built in
// one test and the keys handed to the comparison therefore belong together however often either is
// asked for.
const KeyPair& signer()
{
    static const KeyPair key = KeyPair::generate();
    return key;
}

// The signer's key and another one, as certificate key bytes.
const std::vector<Bytes>& keys()
{
    // The first key should verify what signer() signed and the second should not, so the
    // comparison sees both answers. The case SignedWithAnotherKey makes a third key, which matches
    // neither of these.
    static const std::vector<Bytes> both = {signer().publicKeyUncompressed(),
                                            KeyPair::generate().publicKeyUncompressed()};
    return both;
}

// The DER as a PEM block; empty when OpenSSL does not write one (an empty block).
std::string pemOf(const Bytes& crl, const char* label = "X509 CRL")
{
    // The memory BIO owns the text and frees it when this function returns, so the result has to
    // be a copy.
    const openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio(bio.get(), label, "", crl.data(), static_cast<long>(crl.size())) <= 0) {
        return {};
    }
    char* text = nullptr;
    // BIO_get_mem_data only points into the BIO's buffer, which has no terminating NUL. The length
    // is needed to build the string.
    const long length = BIO_get_mem_data(bio.get(), &text);
    return std::string(text, static_cast<size_t>(length));
}

// Gives a distinct four-octet serial for each index up to 65535, with the index in the two middle
// octets: 7 gives 4A 00 07 17 and 299 gives 4A 01 2B 17. The first octet has its high bit clear,
// so the INTEGER needs no 00 in front.
Bytes serialOf(size_t index)
{
    return {0x4A, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index), 0x17};
}

// Applies the edit to a builder that already holds its defaults and the shared signer. A case
// therefore states only what differs from the default CRL, and the caller encodes the result with
// der() or pem() after the edit.
CrlBuilder builderWith(const std::function<void(CrlBuilder&)>& edit)
{
    CrlBuilder builder(signer());
    edit(builder);
    return builder;
}

// A small CRL of the profile: three entries, one with a GeneralizedTime date.
const Bytes& smallCrl()
{
    // Built once, because the other tests compare against these exact bytes and a second signing
    // could give a different signature. The serials cover one octet, a high bit that needs a 00 in
    // front, and four octets. The second date, in January 2027, is a GeneralizedTime although
    // UTCTime could hold it.
    static const Bytes crl = builderWith([](CrlBuilder& b) {
                                 b.revoke({0x01});
                                 b.revoke({0x80, 0x00, 0x01}, CrlTime::generalizedTime(1'800'000'000));
                                 b.revoke(serialOf(7), CrlTime(1'600'000'000));
                             }).der();
    return crl;
}

// The CRLs of the builder, each with whether the fast decoder must take it.
struct BuilderCase {
    // Also becomes the end of the gtest test name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    // Runs inside the test, not when the tests are registered, so listing a case builds and signs
    // nothing.
    std::function<void(CrlBuilder&)> edit;
    bool fastTaken;
};

// gtest finds this by argument lookup and uses it when it prints a parameter. Without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const BuilderCase& param, std::ostream* out)
{
    *out << param.name;
}

class BuilderCrls : public testing::TestWithParam<BuilderCase> {};

TEST_P(BuilderCrls, FastDecoderAgreesWithTheFullDecoder)
{
    // The CRL goes through as PEM text, so the comparison covers the PEM reading as well as the
    // DER decoding. An empty mismatch means that no difference was found. fastTaken is checked for
    // its exact value, since a fast decoder that declined everything would otherwise agree with
    // the full one in every case.
    const std::string pem = builderWith(GetParam().edit).pem();
    const CrlDecoderComparison comparison = compareCrlDecoders(pem, keys());
    EXPECT_EQ(comparison.mismatch, "");
    EXPECT_EQ(comparison.fastTaken, GetParam().fastTaken);
}

// The flag says only whether the fast decoder takes the encoding, not whether the CRL is good: a
// flipped signature bit, an empty signature and an unreadable revocation date are all taken.
// Before1950 uses a time in 1938, outside the years 1950 to 2049 that UTCTime can express.
INSTANTIATE_TEST_SUITE_P(
    Crls, BuilderCrls,
    testing::Values(
        BuilderCase{"Default", [](CrlBuilder&) {}, true},
        BuilderCase{"ThreeEntries", [](CrlBuilder& b) { b.revoke({0x01}).revoke({0x02}).revoke({0x03}); }, true},
        BuilderCase{"ThreeHundredEntries",
                    [](CrlBuilder& b) {
                        // The serials alone fill 300 times 6 octets, 1800 in all, so the list and
                        // the elements around it need long-form lengths of two octets.
                        for (size_t index = 0; index < 300; ++index) {
                            b.revoke(serialOf(index));
                        }
                    },
                    true},
        BuilderCase{"SerialZero", [](CrlBuilder& b) { b.revoke({0x00}); }, true},
        BuilderCase{"SerialWithTopBit",
                    [](CrlBuilder& b) {
                        // revoke() takes the serial as an unsigned number. C0 FF has its top bit
                        // set, so its INTEGER content is 00 C0 FF and the serial stays positive.
                        b.revoke({0xC0, 0xFF});
                    },
                    true},
        BuilderCase{"SerialOfTwentyBytes", [](CrlBuilder& b) { b.revoke(Bytes(20, 0xAB)); }, true},
        BuilderCase{"NegativeSerial",
                    [](CrlBuilder& b) {
                        // revokeContent() writes the INTEGER content as given, with no 00 added.
                        // In two's complement ED CC is -4660, a correctly encoded negative number.
                        // The ordinary entry before it shows that one such serial is enough to
                        // have the whole CRL declined.
                        b.revoke({0x01}).revokeContent({0xED, 0xCC});
                    },
                    false},
        BuilderCase{"SerialWithNeedlessLeadingZero",
                    [](CrlBuilder& b) {
                        // 00 12 34 is 4660, which 12 34 already expresses. DER demands the
                        // shortest form, so the leading 00 is an encoding error.
                        b.revokeContent({0x00, 0x12, 0x34});
                    },
                    false},
        BuilderCase{"SerialWithNeedlessLeadingOnes",
                    [](CrlBuilder& b) {
                        // FF 80 is -128, which the single octet 80 already expresses, so this
                        // serial is both negative and longer than DER allows.
                        b.revokeContent({0xFF, 0x80});
                    },
                    false},
        BuilderCase{"GeneralizedTimes",
                    [](CrlBuilder& b) {
                        // The dates are in September 2001, at the last second of 2050 and at the
                        // last second of 9999. UTCTime could hold the first but not the other two,
                        // so both uses of GeneralizedTime are covered.
                        b.thisUpdate = CrlTime::generalizedTime(1'000'000'000);
                        b.nextUpdate = CrlTime::generalizedTime(2'556'143'999);
                        b.revoke({0x05}, CrlTime::generalizedTime(253'402'300'799));
                    },
                    true},
        BuilderCase{"Before1950", [](CrlBuilder& b) { b.thisUpdate = CrlTime(-1'000'000'000); }, true},
        BuilderCase{"RevocationDateWithoutSeconds",
                    [](CrlBuilder& b) { b.revoke({0x05}, CrlTime::raw(TimeForm::UtcTime, "2101010000Z")); }, true},
        BuilderCase{
            "RevocationDateWithFraction",
            [](CrlBuilder& b) { b.revoke({0x05}, CrlTime::raw(TimeForm::GeneralizedTime, "20210101000000.5Z")); },
            true},
        BuilderCase{"UnreadableRevocationDate",
                    [](CrlBuilder& b) { b.revoke({0x05}, CrlTime::raw(TimeForm::UtcTime, "not a time")); }, true},
        BuilderCase{"UnreadableThisUpdate",
                    [](CrlBuilder& b) { b.thisUpdate = CrlTime::raw(TimeForm::UtcTime, "not a time"); }, false},
        BuilderCase{"NoNextUpdate", [](CrlBuilder& b) { b.nextUpdate.reset(); }, false},
        BuilderCase{"NoCrlNumber", [](CrlBuilder& b) { b.crlNumber.reset(); }, false},
        BuilderCase{"LargeCrlNumber", [](CrlBuilder& b) { b.crlNumber = 0x1'2345'6789; }, true},
        BuilderCase{"NegativeCrlNumber", [](CrlBuilder& b) { b.crlNumber = -5; }, true},
        BuilderCase{"NoAuthorityKeyIdentifier", [](CrlBuilder& b) { b.authorityKeyId.reset(); }, true},
        BuilderCase{"CriticalCrlNumber",
                    [](CrlBuilder& b) {
                        // The builder's own CRL Number has to go first. Otherwise the CRL would
                        // carry the extension twice and be declined for that, as TwoCrlNumbers
                        // shows.
                        b.crlNumber.reset();
                        b.addExtension("2.5.29.20", der::integer(9), true);
                    },
                    true},
        BuilderCase{"CrlNumberNotAnInteger",
                    [](CrlBuilder& b) {
                        // Again the default number is removed, so the wrong type of the value is
                        // the only thing left to decline.
                        b.crlNumber.reset();
                        b.addExtension("2.5.29.20", der::utf8String("nine"));
                    },
                    false},
        BuilderCase{"TwoCrlNumbers", [](CrlBuilder& b) { b.addExtension("2.5.29.20", der::integer(2)); }, false},
        BuilderCase{"UnreadableAuthorityKeyIdentifier",
                    [](CrlBuilder& b) {
                        // 01 02 announces a BOOLEAN of two octets and then ends, so the extension
                        // value cannot be read as any complete element.
                        b.authorityKeyId.reset();
                        b.addExtension("2.5.29.35", {0x01, 0x02});
                    },
                    false},
        BuilderCase{"UnknownExtension", [](CrlBuilder& b) { b.addExtension("1.3.6.1.4.1.99999.1", der::integer(7)); },
                    false},
        BuilderCase{"UnknownExtensionWithoutValue", [](CrlBuilder& b) { b.addExtension("1.3.6.1.4.1.99999.2", {}); },
                    false},
        BuilderCase{"IssuingDistributionPoint",
                    [](CrlBuilder& b) { b.addExtension("2.5.29.28", der::sequence({}), true); }, false},
        BuilderCase{"DeltaCrlIndicator", [](CrlBuilder& b) { b.addExtension("2.5.29.27", der::integer(1), true); },
                    false},
        BuilderCase{"FlippedSignatureBit", [](CrlBuilder& b) { b.signatureDefect = SignatureDefect::FlippedBit; },
                    true},
        BuilderCase{"SignatureNotDerEcdsa", [](CrlBuilder& b) { b.signatureDefect = SignatureDefect::NotDerEcdsa; },
                    true},
        BuilderCase{"EmptySignature", [](CrlBuilder& b) { b.signatureDefect = SignatureDefect::Empty; }, true},
        BuilderCase{
            "SignatureWithTrailingBytes",
            [](CrlBuilder& b) { b.signatureValue = Bytes{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0xAA}; },
            true},
        BuilderCase{"SignedWithAnotherKey", [](CrlBuilder& b) { b.signer = KeyPair::generate(); }, true},
        BuilderCase{"OtherIssuerName", [](CrlBuilder& b) { b.issuer = movra::zuv::testpki::pkiName("Somebody Else"); },
                    true}),
    [](const testing::TestParamInfo<BuilderCase>& param) { return std::string(param.param.name); });

// PEM texts around a CRL, each with whether the fast decoder must take it.
struct TextCase {
    const char* name;
    // Called when the test runs, so the shared CRL is not built while the tests are being
    // registered.
    std::function<std::string()> make;
    bool fastTaken;
};

void PrintTo(const TextCase& param, std::ostream* out)
{
    *out << param.name;
}

class CrlTexts : public testing::TestWithParam<TextCase> {};

TEST_P(CrlTexts, FastDecoderAgreesWithTheFullDecoder)
{
    // The keys are passed here too, so a text that decodes is also compared on its signature
    // check.
    const CrlDecoderComparison comparison = compareCrlDecoders(GetParam().make(), keys());
    EXPECT_EQ(comparison.mismatch, "");
    EXPECT_EQ(comparison.fastTaken, GetParam().fastTaken);
}

std::string smallPem()
{
    return pemOf(smallCrl());
}

std::string withDer(const std::function<void(Bytes&)>& edit)
{
    // The edit works on a copy, because smallCrl() is shared by the other tests and must keep its
    // bytes.
    Bytes crl = smallCrl();
    edit(crl);
    return pemOf(crl);
}

// Text or another kind of block before the CRL does not stop the fast decoder, while a changed
// label, header lines or a NUL does. The NUL case gives the string length explicitly, since a
// plain literal would end at the NUL. EmptyBlock reaches the decoders as an empty text, because
// pemOf writes no block for empty input.
INSTANTIATE_TEST_SUITE_P(
    Texts, CrlTexts,
    testing::Values(
        TextCase{"LeadingTextAndASecondBlock", [] { return "header\n" + smallPem() + smallPem(); }, true},
        TextCase{"AfterAnotherKindOfBlock", [] { return pemOf(smallCrl(), "CERTIFICATE") + smallPem(); }, true},
        TextCase{"OtherLabel", [] { return pemOf(smallCrl(), "CRL"); }, false},
        TextCase{"HeaderLine",
                 [] {
                     // The position after the first newline is the start of the base64 text, so
                     // the header lands directly below the BEGIN line, and the blank line ends it.
                     // insert() returns a reference to the local string, but the lambda's deduced
                     // return type is a plain std::string, so the caller gets a copy.
                     std::string text = smallPem();
                     return text.insert(text.find('\n') + 1, "Comment: made for a test\n\n");
                 },
                 false},
        TextCase{"EncryptedBlock",
                 [] {
                     // Only the headers claim encryption. The base64 below them is still the plain
                     // CRL, so the case turns on how the headers are handled.
                     std::string text = smallPem();
                     return text.insert(text.find('\n') + 1, "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,"
                                                             "000102030405060708090A0B0C0D0E0F\n\n");
                 },
                 false},
        TextCase{"NulBeforeTheBlock", [] { return std::string("x\0", 2) + smallPem(); }, false},
        TextCase{"BytesAfterTheCrlInTheBlock", [] { return withDer([](Bytes& d) { d.push_back(0); }); }, false},
        TextCase{"EmptyBlock", [] { return pemOf({}); }, false},
        TextCase{"NoBlock", [] { return std::string("no CRL here\n"); }, false}),
    [](const testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });

TEST(FastCrlDecoder, StoreOfAFastDecodedCrlBuildsTheOpensslCrlOnceOnFirstUse)
{
    // getSignedCrl() having a value shows that the fast decoder was used. The same address from
    // two getCrl() calls shows that the OpenSSL object is kept, and its three entries match those
    // of smallCrl(). The const_cast is there because X509_CRL_get_REVOKED takes a non-const
    // pointer.
    pckparser::CrlStore store;
    ASSERT_TRUE(store.parse(smallPem()));
    ASSERT_TRUE(store.getSignedCrl().has_value());
    const X509_CRL* first = &store.getCrl();
    EXPECT_EQ(&store.getCrl(), first);
    EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(const_cast<X509_CRL*>(first))), 3);
}

TEST(FastCrlDecoder, StoresSharingARecordBuildOneOpensslCrlFromTwoThreads)
{
    pckparser::CrlStore first;
    pckparser::CrlStore second;
    {
        // Both stores parse the same text through one cache, which is how they come to share a
        // record. The cache is destroyed before either store is asked for its OpenSSL CRL, so what
        // they share must outlive it.
        movra::zuv::tolm::parser::VerifyCallCache cache;
        ASSERT_TRUE(first.parse(smallPem(), &cache));
        ASSERT_TRUE(second.parse(smallPem(), &cache));
    }
    // Each thread writes only its own pointer, and both are read after the joins, so the test adds
    // no data race of its own. Equal addresses mean that one object was built for both stores.
    const X509_CRL* seenByFirst = nullptr;
    const X509_CRL* seenBySecond = nullptr;
    std::thread one([&] { seenByFirst = &first.getCrl(); });
    std::thread other([&] { seenBySecond = &second.getCrl(); });
    one.join();
    other.join();
    EXPECT_NE(seenByFirst, nullptr);
    EXPECT_EQ(seenByFirst, seenBySecond);
}

TEST(FastCrlDecoder, OnlyAFastDecodedStoreKeepsASignedPart)
{
    pckparser::CrlStore fast;
    pckparser::CrlStore full;
    const pckparser::CrlStore unparsed;
    ASSERT_TRUE(fast.parse(smallPem()));
    // The unknown extension makes the fast decoder decline, yet parse() succeeds, so this store
    // was filled by the full decoder.
    ASSERT_TRUE(full.parse(builderWith([](CrlBuilder& b) { b.addExtension("1.3.6.1.4.1.99999.1", {}); }).pem()));
    const std::optional<pckparser::CrlStore::SignedCrl> signedCrl = fast.getSignedCrl();
    ASSERT_TRUE(signedCrl.has_value());
    EXPECT_TRUE(std::equal(signedCrl->signature.begin(), signedCrl->signature.end(), fast.getSignature().rawDer.begin(),
                           fast.getSignature().rawDer.end()));
    // The signed part is the CRL's first element.
    ASSERT_GT(smallCrl().size(), 4u + signedCrl->signedPart.size());
    // The four octets skipped are the header of the outer SEQUENCE: its tag, 82 and a two-octet
    // length. This holds while the CRL's content is between 256 and 65535 octets long. The size
    // check before it keeps std::equal within the CRL.
    EXPECT_TRUE(std::equal(signedCrl->signedPart.begin(), signedCrl->signedPart.end(), smallCrl().begin() + 4));
    EXPECT_FALSE(full.getSignedCrl().has_value());
    EXPECT_FALSE(unparsed.getSignedCrl().has_value());
}

TEST(FastCrlDecoder, TheCollateralCrlsTakeTheFastPath)
{
    movra::zuv::testpki::CollateralSpec spec;
    // Both flags are needed so that the PCK CRL and the root CA CRL each have an entry, since the
    // loop below expects neither list to be empty.
    spec.revokePck = true;
    spec.revokeIntermediate = true;
    const movra::zuv::testpki::Collateral collateral = movra::zuv::testpki::makeCollateral(spec);
    const std::vector<Bytes> caKeys = {collateral.pki.rootCa.keyPair.publicKeyUncompressed(),
                                       collateral.pki.platformCa.keyPair.publicKeyUncompressed(),
                                       collateral.pki.processorCa.keyPair.publicKeyUncompressed()};
    // Iterates over pointers, so the PEM texts are not copied.
    for (const std::string* pem : {&collateral.pckCrl, &collateral.rootCaCrl}) {
        const CrlDecoderComparison comparison = compareCrlDecoders(*pem, caKeys);
        EXPECT_EQ(comparison.mismatch, "");
        EXPECT_TRUE(comparison.fastTaken);
        pckparser::CrlStore store;
        ASSERT_TRUE(store.parse(*pem));
        EXPECT_FALSE(store.getRevokedList().empty());
        EXPECT_TRUE(store.getSignedCrl().has_value());
        // The CRLs need not have the same issuer, so it is enough that one of the three CA keys
        // verifies each of them.
        EXPECT_TRUE(std::ranges::any_of(
            caKeys, [&](const Bytes& key) { return movra::zuv::kivo::verifyCrlWithCertificateKey(store, key); }));
    }
}

struct MutationCase {
    const char* name;
    // Takes the DER of a valid CRL and returns the changed copies, still as DER. The test wraps
    // each one in PEM.
    std::function<MutantList(const Bytes&)> mutate;
    // Some mutants keep to the profile (a changed serial, date or signature octet, ...); a cut
    // or an addition never does, but OpenSSL reads a CRL with bytes after it.
    bool someFastTaken;
};

void PrintTo(const MutationCase& param, std::ostream* out)
{
    *out << param.name;
}

class CrlMutations : public testing::TestWithParam<MutationCase> {};

TEST_P(CrlMutations, FastDecoderDeclinesOrAgreesWithTheFullDecoder)
{
    // An empty list would let the loop pass without comparing anything, so it ends the test at
    // once.
    const MutantList mutants = GetParam().mutate(smallCrl());
    ASSERT_FALSE(mutants.empty());
    size_t fastTaken = 0;
    // Counts the mutants that only the full decoder reads. These show that the fast decoder is
    // stricter, which is allowed, and are not mismatches.
    size_t declinedButDecoded = 0;
    size_t mismatches = 0;
    for (size_t index = 0; index < mutants.size(); ++index) {
        const CrlDecoderComparison comparison = compareCrlDecoders(pemOf(mutants[index]), keys());
        fastTaken += comparison.fastTaken ? 1 : 0;
        declinedButDecoded += !comparison.fastTaken && comparison.fullDecoded ? 1 : 0;
        // The increment runs only for a real mismatch, so every one is counted but only the first
        // five are printed. With twelve mismatches there are five messages, and the check after
        // the loop reports twelve.
        if (!comparison.mismatch.empty() && ++mismatches <= 5) {
            ADD_FAILURE() << "mutant " << index << ": " << comparison.mismatch;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << mutants.size() << " mutants";
    // Both kinds of outcome occur, so the comparison has something to compare.
    EXPECT_EQ(fastTaken > 0, GetParam().someFastTaken);
    // Required for every kind of mutation: at least one mutant must be declined by the fast
    // decoder and still be read by the full one.
    EXPECT_GT(declinedButDecoded, 0u);
    // The counts go into gtest's report file, so a shift in how many mutants are taken can be seen
    // even when the test passes.
    RecordProperty("mutants", static_cast<int>(mutants.size()));
    RecordProperty("fastTaken", static_cast<int>(fastTaken));
    RecordProperty("declinedButDecoded", static_cast<int>(declinedButDecoded));
}

// The flag is strict in both directions. Where it is false, a single mutant taken by the fast
// decoder fails the test; where it is true, at least one must be taken.
INSTANTIATE_TEST_SUITE_P(
    Mutants, CrlMutations,
    testing::Values(MutationCase{"Octets", movra::zuv::testpki::octetMutations, true},
                    MutationCase{"Lengths", movra::zuv::testpki::lengthMutations, true},
                    MutationCase{"CutsAndAdditions", movra::zuv::testpki::cutsAndAdditions, false},
                    MutationCase{"CriticalFlags", movra::zuv::testpki::criticalFlagMutations, true},
                    // A serial with a needless leading octet, or without the 00 its high bit needs,
                    // is never of the profile; nor is a padded version or CRL Number.
                    MutationCase{"Integers", movra::zuv::testpki::integerMutations, false}),
    [](const testing::TestParamInfo<MutationCase>& param) { return std::string(param.param.name); });

} // namespace
