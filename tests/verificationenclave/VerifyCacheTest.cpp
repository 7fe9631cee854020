// The verify cache changes nothing but the cost: after the collateral of a platform was verified
// and kept, a call with one item changed (a re-signed CRL, another TCB information under the same
// key, a certificate with the same subject and key but other bytes, signed bytes changed under
// their old signature, one text that holds two signed parts under one signature, a text that
// differs from the one kept in its last byte alone), at another
// date, or with a check that failed before gives exactly what an enclave without the cache gives;
// so do threads racing on collateral that no call has met yet.
#include "quoteformat/QuoteLayout.h"
#include "support/OpensslAllocations.h"
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;
using movra::zuv::quoteformat::QUOTE;
using movra::zuv::quoteformat::REPORT_BODY;

struct EnclaveOwner {
    void operator()(JarnEnclave* enclave) const noexcept { jarnEnclaveDestroy(enclave); }
};
using LoadedEnclave = std::unique_ptr<JarnEnclave, EnclaveOwner>;

LoadedEnclave loadWith(bool verifyCache, uint64_t cacheEntries = 0, uint64_t cacheBytes = 0)
{
    const JarnVerifySettings settings = verifySettings(verifyCache, cacheEntries, cacheBytes);
    return LoadedEnclave(loadVerificationEnclave(&settings));
}

VerifierReportInfo reportRequest()
{
    VerifierReportInfo info{};
    std::fill(std::begin(info.nonce), std::end(info.nonce), uint8_t{0x3C});
    const auto target = targetInfoFor(0x42);
    std::copy(target.begin(), target.end(), info.targetInfo);
    return info;
}

// Everything a caller reads of a call: the report's body (its MAC and key ID are new in every
// report) and every other output.
struct Outputs {
    uint32_t callStatus;
    uint32_t result;
    uint32_t verdict;
    uint32_t expirationStatus;
    std::vector<uint8_t> supplemental;
    std::vector<uint8_t> reportBody;
    bool operator==(const Outputs&) const = default;
};

Outputs outputsOf(JarnEnclave* enclave, const Collateral& collateral, int64_t checkDate)
{
    const VerifyOutcome outcome = verifyCollateralIn(enclave, collateral, checkDate, true, reportRequest());
    Outputs outputs{outcome.callStatus, outcome.result, outcome.verdict, outcome.expirationStatus, {}, {}};
    if (outcome.supplemental) {
        outputs.supplemental.assign(outcome.supplemental->begin(), outcome.supplemental->end());
    }
    if (outcome.reportInfo) {
        const uint8_t* body = outcome.reportInfo->verifierReport;
        outputs.reportBody.assign(body, body + JARN_REPORT_BODY_SIZE);
    }
    return outputs;
}

std::string describe(const Outputs& outputs)
{
    return "call " + std::to_string(outputs.callStatus) + ", result " + std::to_string(outputs.result) + ", verdict " +
           std::to_string(outputs.verdict) + ", expiration " + std::to_string(outputs.expirationStatus);
}

const Collateral& platform()
{
    static const Collateral made = collateralUnderTrustedRoot();
    return made;
}

// The platform's collateral with one change that keeps every signature valid.
struct Attack {
    const char* name;
    std::function<Collateral()> changed;
    int64_t checkDate;
};

// The content octets of the certificate's serial number.
Bytes serialOf(const IssuedCertificate& certificate)
{
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate.x509.get());
    const uint8_t* content = ASN1_STRING_get0_data(serial);
    return Bytes(content, content + ASN1_STRING_length(serial));
}

Collateral withPckCrl(std::function<void(CrlBuilder&)> edit)
{
    Collateral changed = platform();
    const IssuedCertificate& issuer = changed.pki.pckIssuerCa();
    CrlBuilder crl(issuer.keyPair);
    crl.issuedBy(issuer.x509.get());
    edit(crl);
    changed.pckCrl = crl.pem();
    return changed;
}

std::string upperHex(const Bytes& bytes)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

Collateral withTcbLevelsOutOfDate()
{
    Collateral changed = platform();
    TcbInfoBuilder tcbInfo(2);
    tcbInfo.issueDate = "2025-01-01T00:00:00Z";
    tcbInfo.nextUpdate = "2033-01-01T00:00:00Z";
    const PlatformFields fields;
    tcbInfo.fmspc = upperHex(fields.fmspc);
    tcbInfo.pceId = upperHex(fields.pceId);
    tcbInfo.levels = defaultTcbLevels(fields);
    tcbInfo.levels[0].status = "OutOfDate";
    tcbInfo.options.signingKey = changed.pki.tcbSigning.keyPair;
    changed.tcbInfo = tcbInfo.build();
    return changed;
}

// The TCB signing certificate issued again with the same subject and key, valid until a date
// before the check date: the documents it signed still verify, the chain has expired.
Collateral withTcbSigningReissuedExpired()
{
    Collateral changed = platform();
    const IssuedCertificate reissued = CertificateBuilder::tcbSigning()
                                           .key(changed.pki.tcbSigning.keyPair)
                                           .serial({0x30})
                                           .validity(DEFAULT_CHECK_TIME - 86'400 * 400, DEFAULT_CHECK_TIME - 86'400)
                                           .issuedBy(changed.pki.rootCa);
    changed.pki.tcbSigning = reissued;
    changed.tcbInfoIssuerChain = pemChain({reissued, changed.pki.rootCa});
    changed.qeIdentityIssuerChain = changed.tcbInfoIssuerChain;
    return changed;
}

// The TCB signing certificate issued again with the same subject and another key: the documents
// it signed no longer verify with the key of the chain that comes with them.
Collateral withTcbSigningUnderAnotherKey()
{
    Collateral changed = platform();
    const IssuedCertificate reissued =
        CertificateBuilder::tcbSigning().key(KeyPair::generate()).serial({0x31}).issuedBy(changed.pki.rootCa);
    changed.pki.tcbSigning = reissued;
    changed.tcbInfoIssuerChain = pemChain({reissued, changed.pki.rootCa});
    changed.qeIdentityIssuerChain = changed.tcbInfoIssuerChain;
    return changed;
}

Collateral withQuoteSignatureBroken()
{
    Collateral changed = platform();
    changed.quote[changed.quote.size() - 1] ^= 0x01;
    return changed;
}

// The TCB information with the status of its first level changed and its signature as it was: the
// signature no longer covers the signed body.
Collateral withTcbInfoChangedUnderItsSignature()
{
    Collateral changed = platform();
    const size_t at = changed.tcbInfo.find("\"UpToDate\"");
    changed.tcbInfo.replace(at, std::string_view("\"UpToDate\"").size(), "\"OutOfDate\"");
    return changed;
}

// The quote with the QE report's ISV SVN one higher and the QE report signature as it was.
Collateral withQeReportChangedUnderItsSignature()
{
    Collateral changed = platform();
    const size_t at = QUOTE.qeReport.offset + REPORT_BODY.isvSvn.offset;
    changed.quote[at] = static_cast<uint8_t>(changed.quote[at] + 1);
    return changed;
}

Collateral withTcbInfoSignatureBroken()
{
    Collateral changed = platform();
    const size_t at = changed.tcbInfo.find("\"signature\":\"") + 13;
    changed.tcbInfo[at] = changed.tcbInfo[at] == '0' ? '1' : '0';
    return changed;
}

// The item with its last byte other than the newlines at its end changed: the same length, the same
// bytes but one, which a cache that found texts by less than all of their bytes would take for the
// text it kept.
std::function<Collateral()> withLastByteChanged(std::string Collateral::*item)
{
    return [item] {
        Collateral changed = platform();
        std::string& text = changed.*item;
        const size_t last = text.find_last_not_of('\n');
        text[last] = text[last] == '-' ? '+' : '-';
        return changed;
    };
}

// One document handed as both the TCB information and the QE identity: the TCB information with
// the QE identity's body added beside its own under the TCB information's signature. Both are read
// from the same text, with the same key and the same signature, but the signature covers only the
// TCB information's body: the check that passed for it says nothing of the identity's.
Collateral withOneDocumentAsTcbInfoAndQeIdentity()
{
    Collateral changed = platform();
    rapidjson::Document document;
    document.Parse(changed.tcbInfo.data(), changed.tcbInfo.size());
    rapidjson::Document identity;
    identity.Parse(changed.qeIdentity.data(), changed.qeIdentity.size());
    const auto body = identity.HasMember("enclaveIdentity") ? identity.FindMember("enclaveIdentity")
                                                            : identity.FindMember("qeIdentity");
    document.AddMember("qeIdentity", rapidjson::Value(body->value, document.GetAllocator()), document.GetAllocator());
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    document.Accept(writer);
    changed.tcbInfo = std::string(text.GetString(), text.GetSize());
    changed.qeIdentity = changed.tcbInfo;
    return changed;
}

const Attack ATTACKS[] = {
    {"a re-signed PCK CRL that revokes the PCK certificate",
     [] { return withPckCrl([](CrlBuilder& crl) { crl.revokeContent(serialOf(platform().pki.pck)); }); },
     DEFAULT_CHECK_TIME},
    {"a re-signed PCK CRL that has expired at the check date",
     [] {
         return withPckCrl([](CrlBuilder& crl) {
             crl.thisUpdate = CrlTime{DEFAULT_CHECK_TIME - 86'400 * 30};
             crl.nextUpdate = CrlTime{DEFAULT_CHECK_TIME - 86'400};
         });
     },
     DEFAULT_CHECK_TIME},
    {"another TCB information under the same key", withTcbLevelsOutOfDate, DEFAULT_CHECK_TIME},
    {"the TCB signing certificate with the same subject and key but other bytes", withTcbSigningReissuedExpired,
     DEFAULT_CHECK_TIME},
    {"the signed documents with a TCB signing certificate of the same subject and another key",
     withTcbSigningUnderAnotherKey, DEFAULT_CHECK_TIME},
    {"the same collateral at a date after it expired", [] { return platform(); },
     DEFAULT_DOCUMENT_NEXT_UPDATE + 86'400},
    {"the same collateral at a date before it was issued", [] { return platform(); },
     DEFAULT_DOCUMENT_ISSUE_DATE - 86'400},
    {"a quote whose signature fails", withQuoteSignatureBroken, DEFAULT_CHECK_TIME},
    {"a TCB information whose signature fails", withTcbInfoSignatureBroken, DEFAULT_CHECK_TIME},
    {"a TCB information changed under its old signature", withTcbInfoChangedUnderItsSignature, DEFAULT_CHECK_TIME},
    {"a QE report changed under its old signature", withQeReportChangedUnderItsSignature, DEFAULT_CHECK_TIME},
    {"one document as the TCB information and the QE identity under the TCB information's signature",
     withOneDocumentAsTcbInfoAndQeIdentity, DEFAULT_CHECK_TIME},
    {"the PCK CRL with its last byte changed", withLastByteChanged(&Collateral::pckCrl), DEFAULT_CHECK_TIME},
    {"the TCB information with its last byte changed", withLastByteChanged(&Collateral::tcbInfo), DEFAULT_CHECK_TIME},
    {"the QE identity with its last byte changed", withLastByteChanged(&Collateral::qeIdentity), DEFAULT_CHECK_TIME},
    {"the TCB information's issuer chain with its last byte changed",
     withLastByteChanged(&Collateral::tcbInfoIssuerChain), DEFAULT_CHECK_TIME},
};

void PrintTo(const Attack& attack, std::ostream* out)
{
    *out << attack.name;
}

class VerifyCache : public ::testing::TestWithParam<Attack> {};

TEST_P(VerifyCache, ChangedCollateralAfterTheCallThatKeptItGivesWhatNoCacheGives)
{
    const LoadedEnclave cached = loadWith(true);
    const LoadedEnclave stateless = loadWith(false);
    const Outputs kept = outputsOf(cached.get(), platform(), DEFAULT_CHECK_TIME);
    ASSERT_EQ(kept.result, JARN_SUCCESS);
    ASSERT_EQ(kept, outputsOf(stateless.get(), platform(), DEFAULT_CHECK_TIME));

    const Collateral changed = GetParam().changed();
    const Outputs expected = outputsOf(stateless.get(), changed, GetParam().checkDate);
    EXPECT_NE(expected, kept) << "the change shows without a cache: " << describe(expected);
    // Twice: the second call meets whatever the first one kept, a failed check made again.
    for (const char* round : {"first", "again"}) {
        SCOPED_TRACE(round);
        const Outputs found = outputsOf(cached.get(), changed, GetParam().checkDate);
        EXPECT_EQ(found, expected) << describe(found) << " instead of " << describe(expected);
    }
    // And the collateral kept first still verifies as before.
    EXPECT_EQ(outputsOf(cached.get(), platform(), DEFAULT_CHECK_TIME), kept);
}

INSTANTIATE_TEST_SUITE_P(Attacks, VerifyCache, ::testing::ValuesIn(ATTACKS),
                         [](const ::testing::TestParamInfo<Attack>& row) {
                             std::string name;
                             for (const char c : std::string(row.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(VerifyCacheRace, ThreadsRacingOnCollateralNoCallHasMetGiveWhatNoCacheGives)
{
    const Collateral fresh = collateralUnderTrustedRoot();
    const LoadedEnclave stateless = loadWith(false);
    const Outputs expected = outputsOf(stateless.get(), fresh, DEFAULT_CHECK_TIME);
    ASSERT_EQ(expected.result, JARN_SUCCESS);

    constexpr int THREADS = 8;
    constexpr int ROUNDS = 5;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        // A new enclave each round: its cache is empty, and every thread meets the same new entries.
        const LoadedEnclave cached = loadWith(true);
        std::vector<Outputs> answers(THREADS);
        std::atomic<int> waiting{THREADS};
        std::vector<std::thread> threads;
        for (int index = 0; index < THREADS; ++index) {
            threads.emplace_back([&, index] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                    std::this_thread::yield();
                }
                answers[static_cast<size_t>(index)] = outputsOf(cached.get(), fresh, DEFAULT_CHECK_TIME);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (const Outputs& answer : answers) {
            EXPECT_EQ(answer, expected) << describe(answer);
        }
        EXPECT_EQ(outputsOf(cached.get(), fresh, DEFAULT_CHECK_TIME), expected);
    }
}

// The settings the image is loaded with reach the cache: the work of a call for a platform met in
// the call before, counted as OpenSSL's allocations (each signature check and decode makes some),
// against the first call for it in the same enclave. With the cache the second call skips all but
// the quote's own signature; without it, or with a byte budget below the size of any value, it
// repeats the first call's work. With one entry per shard what survives the first call depends on
// how the fresh platform's digests fall on the shards: anything from none to the sixteen last kept
// (each a decode or a check saved), so that row asks only that more than a third of it be redone.
TEST(VerifyCacheSettings, TheCacheAndItsBoundsAreThoseTheImageWasLoadedWith)
{
    ASSERT_TRUE(movra::zuv::testsupport::opensslAllocationsAreCounted());
    const struct {
        const char* name;
        bool verifyCache;
        uint64_t cacheEntries;
        uint64_t cacheBytes;
        bool secondCallSkipsTheWork;
        // When it does not: the least share of the first call's work that the second call redoes.
        uint64_t redoneNumerator;
        uint64_t redoneDenominator;
    } rows[] = {
        {"the default bounds", true, 0, 0, true, 0, 1},
        {"the cache off", false, 0, 0, false, 2, 3},
        {"a byte budget below any value", true, 0, 16, false, 2, 3},
        {"an entry count of one per shard", true, 16, 0, false, 1, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A platform no enclave has met, so that the first call decodes and checks all of it.
        const Collateral fresh = collateralUnderTrustedRoot();
        const LoadedEnclave enclave = loadWith(row.verifyCache, row.cacheEntries, row.cacheBytes);
        // A first call of another platform fills what OpenSSL keeps for the process.
        ASSERT_EQ(outputsOf(enclave.get(), platform(), DEFAULT_CHECK_TIME).result, JARN_SUCCESS);
        Outputs first;
        Outputs second;
        const uint64_t firstWork = movra::zuv::testsupport::opensslAllocationsDuring(
            [&] { first = outputsOf(enclave.get(), fresh, DEFAULT_CHECK_TIME); });
        const uint64_t secondWork = movra::zuv::testsupport::opensslAllocationsDuring(
            [&] { second = outputsOf(enclave.get(), fresh, DEFAULT_CHECK_TIME); });
        ASSERT_EQ(first.result, JARN_SUCCESS);
        EXPECT_EQ(second, first);
        if (row.secondCallSkipsTheWork) {
            EXPECT_LT(secondWork * 3, firstWork) << firstWork << " OpenSSL allocations, then " << secondWork;
        } else {
            EXPECT_GT(secondWork * row.redoneDenominator, firstWork * row.redoneNumerator)
                << firstWork << " OpenSSL allocations, then " << secondWork;
        }
    }
}

} // namespace
