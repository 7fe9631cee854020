// VerifyCallCache: a certificate or CRL text decoded once with a cache is found again, and what is
// found equals a new decode; a TCB information
// text is parsed once per cache; failures are never kept; a signature check that passed is answered
// again only for exactly the same key, signature and signed bytes, and a platform extension is found
// again only for exactly the same value bytes; names read once with a cache are each certificate's own.
#include "attestationparsers/VerifyCallCache.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationlibrary/verifiers/CommonVerifier.h"
#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/json/TcbInfo.h"
#include "attestationparsers/x509/Certificate.h"
#include "attestationparsers/x509/PckCertificate.h"
#include "testpki/CrlBuilder.h"
#include "testpki/StandardPki.h"
#include "testpki/TcbInfoBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace movra::zuv::testpki;
using movra::zuv::kivo::pckparser::CrlStore;
using movra::zuv::tolm::parser::FormatException;
using movra::zuv::tolm::parser::VerifyCallCache;
using movra::zuv::tolm::parser::json::TcbInfo;
using movra::zuv::tolm::parser::x509::Certificate;
namespace kivo = movra::zuv::kivo;

// Built on the first call and kept until the program ends, so all tests use the same keys and
// certificate texts. It is handed out as const because a change made by one test would reach the
// others.
const StandardPki& pki()
{
    static const StandardPki standard = makeStandardPki();
    return standard;
}

// Builds and signs a new CRL on every call; a test that needs the same text twice keeps the
// returned string instead of calling again.
std::string revokingCrl()
{
    CrlBuilder builder(pki().platformCa.keyPair);
    builder.issuedBy(pki().platformCa.x509.get());
    // Two entries, so that a comparison of revoked lists cannot pass merely because both are
    // empty.
    builder.revoke({0x40, 0x41}).revoke({0x80, 0x01});
    return builder.pem();
}

// Compares by value, field by field, and goes on after a difference so that one run reports all of
// them. The OpenSSL CRL behind getCrl() is left out: two separate decodes hold different objects
// there.
void expectSameCrl(const CrlStore& found, const CrlStore& decoded)
{
    EXPECT_EQ(found.getIssuer(), decoded.getIssuer());
    EXPECT_EQ(found.getValidity(), decoded.getValidity());
    EXPECT_EQ(found.getExtensions(), decoded.getExtensions());
    EXPECT_EQ(found.getRevokedList(), decoded.getRevokedList());
    EXPECT_EQ(found.getSignature(), decoded.getSignature());
    EXPECT_EQ(found.getCrlNumber(), decoded.getCrlNumber());
}

// Holds no state. Each test makes its own caches, so nothing kept by one test can answer another.
class CallCache : public testing::Test {};

TEST_F(CallCache, CertificateFoundAgainEqualsANewDecode)
{
    VerifyCallCache cache;
    const Certificate kept(pki().pck.pem, &cache);
    const Certificate found(pki().pck.pem, &cache);
    // A second, empty cache makes this a real decode along the same path, one that cannot be
    // answered from what the first two certificates left behind.
    VerifyCallCache fresh;
    const Certificate decoded(pki().pck.pem, &fresh);
    EXPECT_EQ(found, decoded);
    // Validity and PEM text are compared on their own, so the test does not depend on whether
    // operator== covers them.
    EXPECT_EQ(found.getValidity(), decoded.getValidity());
    EXPECT_EQ(found.getPem(), decoded.getPem());
}

TEST_F(CallCache, CertificateTextWithAndWithoutItsFinalLineFeedIsDecodedOnce)
{
    std::string piece = pki().pck.pem;
    // Strips every final line feed, however many the builder wrote, so that the two texts differ
    // by exactly one: piece ends in a dash, file in a dash and one line feed.
    while (piece.ends_with('\n')) {
        piece.pop_back();
    }
    ASSERT_TRUE(piece.ends_with("-----END CERTIFICATE-----"));
    const std::string file = piece + '\n';
    // Without a cache both decode alike (the texts differ, the certificates do not).
    const Certificate decoded(piece);
    ASSERT_EQ(Certificate(file), decoded);

    // Whichever text comes first is the one that fills the cache, so both orders are tried, each
    // with a new cache. The certificates must be equal, yet getPem() must return the text its own
    // caller passed, not the one decoded first.
    for (const bool pieceFirst : {true, false}) {
        SCOPED_TRACE(pieceFirst ? "piece first" : "file first");
        VerifyCallCache cache;
        const Certificate first(pieceFirst ? piece : file, &cache);
        const Certificate second(pieceFirst ? file : piece, &cache);
        EXPECT_EQ(first, decoded);
        EXPECT_EQ(second, decoded);
        EXPECT_EQ(first.getPem(), pieceFirst ? piece : file);
        EXPECT_EQ(second.getPem(), pieceFirst ? file : piece);
    }
    // Any other difference after the END line is a different text.
    VerifyCallCache cache;
    // Constructed only to fill the cache; the temporary itself is not needed.
    static_cast<void>(Certificate(piece, &cache));
    const Certificate withSpace(piece + " \n", &cache);
    EXPECT_EQ(withSpace, decoded);
    EXPECT_EQ(withSpace.getPem(), piece + " \n");
}

TEST_F(CallCache, CrlFoundAgainEqualsANewDecode)
{
    const std::string pem = revokingCrl();
    VerifyCallCache cache;
    CrlStore kept;
    ASSERT_TRUE(kept.parse(pem, &cache));
    CrlStore found;
    ASSERT_TRUE(found.parse(pem, &cache));
    CrlStore decoded;
    VerifyCallCache fresh;
    ASSERT_TRUE(decoded.parse(pem, &fresh));
    expectSameCrl(found, decoded);
    // Equal addresses show that the second parse was answered from the cache; the value comparison
    // above would also hold after a new decode.
    EXPECT_EQ(&found.getCrl(), &kept.getCrl()) << "the OpenSSL CRL is shared, not decoded again";
    EXPECT_EQ(&found.getRevokedList(), &kept.getRevokedList()) << "the decoded record is shared, not copied";
}

TEST_F(CallCache, TcbInformationFoundAgainEqualsANewParseAndSharesItsLevels)
{
    TcbInfoBuilder builder(2);
    // Gives one level a list of advisories, so that the comparison of advisory IDs in the loop
    // below has something to tell apart.
    builder.levels[0].advisoryIds = std::vector<std::string>{"ZUV-SA-00079"};
    const std::string text = builder.build();
    const TcbInfo decoded = TcbInfo::parse(text);

    VerifyCallCache cache;
    const TcbInfo kept = TcbInfo::parse(text, &cache);
    const TcbInfo found = TcbInfo::parse(text, &cache);
    // What is found is the kept document's levels, not a copy of each.
    EXPECT_EQ(&found.getTcbLevels(), &kept.getTcbLevels());
    EXPECT_EQ(&found.getSignedBody(), &kept.getSignedBody());
    // The counter-check: a parse without a cache has levels of its own, so the equal addresses
    // above come from the cache and not from something all parses share.
    EXPECT_NE(&decoded.getTcbLevels(), &kept.getTcbLevels());
    EXPECT_EQ(found.getVersion(), decoded.getVersion());
    EXPECT_EQ(found.getIssueDate(), decoded.getIssueDate());
    EXPECT_EQ(found.getNextUpdate(), decoded.getNextUpdate());
    EXPECT_EQ(found.getFmspc(), decoded.getFmspc());
    EXPECT_EQ(found.getPceId(), decoded.getPceId());
    // Must stop the test on a mismatch, because the loop below advances both iterators but checks
    // only the first against its end; with 2 levels against 1 it would read past the shorter list.
    ASSERT_EQ(found.getTcbLevels().size(), decoded.getTcbLevels().size());
    for (auto level = found.getTcbLevels().begin(), other = decoded.getTcbLevels().begin();
         level != found.getTcbLevels().end(); ++level, ++other) {
        EXPECT_EQ(level->getComponentSvns(), other->getComponentSvns());
        EXPECT_EQ(level->getPceSvn(), other->getPceSvn());
        EXPECT_EQ(level->getStatus(), other->getStatus());
        EXPECT_EQ(level->getTcbDate(), other->getTcbDate());
        EXPECT_EQ(level->getAdvisoryIds(), other->getAdvisoryIds());
    }
    EXPECT_EQ(found.getSignature(), decoded.getSignature());
    EXPECT_EQ(found.getSignedBody(), decoded.getSignedBody());
    EXPECT_EQ(found.getTcbType(), decoded.getTcbType());
    EXPECT_EQ(found.getTcbEvaluationDataNumber(), decoded.getTcbEvaluationDataNumber());
}

TEST_F(CallCache, PlatformExtensionIsFoundAgainOnlyForTheSameValueBytes)
{
    PlatformFields otherFields;
    otherFields.fmspc = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    // The second platform differs from the standard one in its FMSPC and in one component SVN, so
    // a mixed-up entry shows in getFmspc() as well as in getTcb().
    otherFields.componentSvns[4] = 99;
    const IssuedCertificate other = CertificateBuilder::pckCertificate()
                                        .platformExtension(PlatformExtensionBuilder(otherFields))
                                        .issuedBy(pki().platformCa);
    PlatformExtensionBuilder broken;
    broken.removePair(platform_oid::FMSPC);
    const IssuedCertificate malformed =
        CertificateBuilder::pckCertificate().platformExtension(broken).issuedBy(pki().platformCa);

    using movra::zuv::tolm::parser::x509::PckCertificate;
    // The expected values are decoded without a cache, so nothing kept can influence them.
    const PckCertificate standardAlone(pki().pck.pem);
    const PckCertificate otherAlone(other.pem);
    // If both certificates had the same FMSPC, finding the wrong extension could go unnoticed; the
    // rest of the test relies on this difference.
    ASSERT_NE(standardAlone.getFmspc(), otherAlone.getFmspc());

    VerifyCallCache cache;
    // The first round fills the cache and the second finds it filled, with both platforms' entries
    // side by side.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "again");
        const PckCertificate standard(pki().pck.pem, &cache);
        // Takes the other way in, from a certificate that is already decoded, while the line above
        // starts from the text; both must end at the right extension.
        const PckCertificate fromCertificate(Certificate(other.pem, &cache), &cache);
        EXPECT_EQ(standard, standardAlone);
        EXPECT_EQ(fromCertificate, otherAlone);
        EXPECT_EQ(fromCertificate.getTcb(), otherAlone.getTcb());
        // Must throw in both rounds: neither the earlier failure nor the intact extensions already
        // kept may stand in for this one.
        EXPECT_THROW(PckCertificate(malformed.pem, &cache), movra::zuv::tolm::parser::InvalidExtensionException);
    }
}

TEST_F(CallCache, NamesReadOnceWithACacheAreTheNamesOfEachCertificate)
{
    const std::string pems[] = {pki().rootCa.pem, pki().platformCa.pem, pki().processorCa.pem, pki().tcbSigning.pem,
                                pki().pck.pem};
    std::vector<Certificate> alone;
    for (const std::string& pem : pems) {
        alone.emplace_back(pem);
    }
    // One cache serves all five certificates, so a name that is the issuer of one and the subject
    // of another passes through it more than once.
    VerifyCallCache cache;
    for (size_t index = 0; index < std::size(pems); ++index) {
        SCOPED_TRACE(index);
        const Certificate withCache(pems[index], &cache);
        for (const auto& [found, expected] : {std::pair{withCache.getSubject(), alone[index].getSubject()},
                                              std::pair{withCache.getIssuer(), alone[index].getIssuer()}}) {
            EXPECT_EQ(found, expected);
            // The raw bytes are compared as well, so that names which merely compare equal are not
            // enough.
            EXPECT_EQ(found.getRaw(), expected.getRaw());
        }
    }
    // By now the cache has seen all five certificates; two different names read through it must
    // still differ.
    EXPECT_NE(Certificate(pki().pck.pem, &cache).getIssuer(), Certificate(pki().rootCa.pem, &cache).getSubject());
}

TEST_F(CallCache, FailuresAreParsedAndThrownAnewEveryTime)
{
    VerifyCallCache cache;
    // The second round meets a cache that has already seen each failure. The first two report it
    // by throwing, the CRL store by returning false.
    for (int round = 0; round < 2; ++round) {
        EXPECT_THROW(TcbInfo::parse("{\"signature\":\"00\"}", &cache), FormatException);
        EXPECT_THROW(Certificate("no certificate", &cache), FormatException);
        CrlStore store;
        EXPECT_FALSE(store.parse("no CRL", &cache));
    }
}

TEST_F(CallCache, PassedSignatureCheckIsAnsweredAgainOnlyForTheSameKeySignatureAndBytes)
{
    const Certificate root(pki().rootCa.pem);
    const Certificate platformCa(pki().platformCa.pem);
    const Certificate pck(pki().pck.pem);
    std::vector<uint8_t> changedInfo = platformCa.getInfo();
    // Flips one bit in the middle of the signed bytes and leaves their length as it was, so only
    // the content can tell the two apart.
    changedInfo[changedInfo.size() / 2] ^= 0x01;
    std::vector<uint8_t> changedKey = root.getPubKey();
    changedKey.back() ^= 0x01;

    struct Case {
        const char* name;
        // Refers to the signature inside platformCa or pck, which must outlive the rows; data and
        // key are copies.
        const movra::zuv::tolm::parser::x509::Signature& signature;
        std::vector<uint8_t> data;
        std::vector<uint8_t> key;
        bool verified;
    };
    // The passing row comes first, so its answer is already kept when the others run. Each of
    // those changes just one of signature, data and key: "another key" shares signature and data
    // with the first row, so an answer looked up by those two alone would wrongly be true.
    const Case cases[] = {
        {"the check that passed", platformCa.getSignature(), platformCa.getInfo(), root.getPubKey(), true},
        {"one signed byte changed", platformCa.getSignature(), changedInfo, root.getPubKey(), false},
        {"another certificate's signature", pck.getSignature(), platformCa.getInfo(), root.getPubKey(), false},
        {"another key", platformCa.getSignature(), platformCa.getInfo(), platformCa.getPubKey(), false},
        {"one key byte changed", platformCa.getSignature(), platformCa.getInfo(), changedKey, false},
    };
    VerifyCallCache cache;
    for (int round = 0; round < 2; ++round) {
        for (const Case& check : cases) {
            SCOPED_TRACE(std::string(check.name) + (round == 0 ? ", first" : ", again"));
            EXPECT_EQ(kivo::verifyWithCertificateKey(check.signature, check.data, check.key, &cache), check.verified);
        }
    }
}

TEST_F(CallCache, PassedCrlCheckIsAnsweredAgainOnlyForTheSameCrlAndKey)
{
    const Certificate root(pki().rootCa.pem);
    const Certificate platformCa(pki().platformCa.pem);
    CrlBuilder byRoot(pki().rootCa.keyPair);
    byRoot.issuedBy(pki().rootCa.x509.get());
    // Both texts are made once, outside the loop, so that the second round parses exactly the
    // bytes of the first.
    const std::string rootCrl = byRoot.pem();
    const std::string platformCrl = revokingCrl();

    VerifyCallCache cache;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "again");
        CrlStore signedByRoot;
        CrlStore signedByPlatformCa;
        ASSERT_TRUE(signedByRoot.parse(rootCrl, &cache));
        ASSERT_TRUE(signedByPlatformCa.parse(platformCrl, &cache));
        EXPECT_TRUE(kivo::verifyCrlWithCertificateKey(signedByRoot, root.getPubKey(), &cache));
        EXPECT_TRUE(kivo::verifyCrlWithCertificateKey(signedByPlatformCa, platformCa.getPubKey(), &cache));
        // The crossed pairs come after both passing checks on purpose. Each CRL and each key has
        // then been part of a check that passed, so an answer kept for the CRL alone or for the
        // key alone would turn these two true.
        EXPECT_FALSE(kivo::verifyCrlWithCertificateKey(signedByRoot, platformCa.getPubKey(), &cache));
        EXPECT_FALSE(kivo::verifyCrlWithCertificateKey(signedByPlatformCa, root.getPubKey(), &cache));
    }
}

} // namespace
