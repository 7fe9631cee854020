// Calls 0 and 2 on chains with far more certificates than their role can hold: each is refused with
// the role's malformed error, and without decoding the blocks, since they are counted before any is
// decoded (a refusal whose cost grew with the text would hold the check-date gate for every other
// caller). The work is counted as the OpenSSL allocations the call makes: refusing sixteen thousand
// blocks takes no more of them than refusing a text just one block over the bound.
#include "support/DistinctPemCopies.h"
#include "support/OpensslAllocations.h"
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;
using movra::zuv::testsupport::distinctPemCopies;
using movra::zuv::testsupport::opensslAllocationsAreCounted;
using movra::zuv::testsupport::opensslAllocationsDuring;

// About 23 MB of PEM text: the size at which the refusal used to take close to a minute, decoding
// every block.
constexpr size_t MANY_CERTIFICATES = 16'000;
// One more than a PCK certificate chain holds, two more than an issuer chain.
constexpr size_t FEW_CERTIFICATES = 4;

uint32_t fmspcAndCa(const Collateral& collateral)
{
    std::array<uint8_t, 16> fmspc{};
    std::array<char, 16> caType{};
    FmspcCaCallArgs args{};
    args.result = 0xFFFFFFFF;
    args.quote = collateral.quote.data();
    args.quoteSize = static_cast<uint32_t>(collateral.quote.size());
    args.fmspc = fmspc.data();
    args.fmspcSize = static_cast<uint32_t>(fmspc.size());
    args.caType = caType.data();
    args.caTypeSize = static_cast<uint32_t>(caType.size());
    EXPECT_EQ(jarnEnclaveCall(verificationEnclave(), 0, &args), CALL_SUCCESS);
    return args.result;
}

uint32_t verifyResult(const Collateral& collateral)
{
    const VerifyOutcome outcome = verifyCollateral(collateral);
    EXPECT_EQ(outcome.callStatus, CALL_SUCCESS);
    EXPECT_EQ(outcome.expirationStatus, 1u) << "the status keeps its start value";
    return outcome.result;
}

// The collateral whose quote carries copies of its PCK certificate as its chain.
Collateral withRepeatedPckCertificate(Collateral collateral, size_t copies)
{
    QuoteBuilder quote;
    quote.withCertificationData(distinctPemCopies(collateral.pki.pck.pem, copies));
    collateral.quote = quote.build();
    return collateral;
}

struct OversizedCase {
    const char* name;
    // The valid collateral given but for one chain, which carries this many different copies of a
    // certificate.
    Collateral (*make)(Collateral valid, size_t copies);
    uint32_t (*call)(const Collateral&);
    uint32_t expected;
};

void PrintTo(const OversizedCase& row, std::ostream* out)
{
    *out << row.name;
}

class OversizedChain : public ::testing::TestWithParam<OversizedCase> {};

TEST_P(OversizedChain, IsRefusedWithoutDecodingItsBlocksWithTheMalformedErrorOfItsRole)
{
    ASSERT_TRUE(opensslAllocationsAreCounted()) << "OpenSSL allocated before the counter was installed";
    const OversizedCase& row = GetParam();
    // Both from one PKI, so that the items besides the chain are the same bytes in both calls.
    const Collateral valid = collateralUnderTrustedRoot();
    const Collateral few = row.make(valid, FEW_CERTIFICATES);
    const Collateral many = row.make(valid, MANY_CERTIFICATES);
    // A first call fills what OpenSSL keeps for the process, and the enclave's verify cache when it
    // has one, so the counted calls start alike.
    EXPECT_EQ(row.call(few), row.expected);

    const uint64_t refusingFew = opensslAllocationsDuring([&] { EXPECT_EQ(row.call(few), row.expected); });
    const uint64_t refusingMany = opensslAllocationsDuring([&] { EXPECT_EQ(row.call(many), row.expected); });
    // Decoding the blocks would take at least one allocation each: sixteen thousand more.
    EXPECT_LE(refusingMany, refusingFew + FEW_CERTIFICATES)
        << refusingFew << " OpenSSL allocations refusing " << FEW_CERTIFICATES << " blocks, " << refusingMany
        << " refusing " << MANY_CERTIFICATES;
}

Collateral withRepeatedTcbInfoIssuerChain(Collateral collateral, size_t copies)
{
    collateral.tcbInfoIssuerChain = distinctPemCopies(collateral.pki.tcbSigning.pem, copies);
    return collateral;
}

Collateral withRepeatedQeIdentityIssuerChain(Collateral collateral, size_t copies)
{
    collateral.qeIdentityIssuerChain = distinctPemCopies(collateral.pki.tcbSigning.pem, copies);
    return collateral;
}

Collateral withRepeatedPckCrlIssuerChain(Collateral collateral, size_t copies)
{
    collateral.pckCrlIssuerChain = distinctPemCopies(collateral.pki.rootCa.pem, copies);
    return collateral;
}

const OversizedCase OVERSIZED_CASES[] = {
    {"FmspcCallOnQuoteRepeatingItsPckCertificate", withRepeatedPckCertificate, fmspcAndCa,
     JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT},
    {"VerifyCallOnQuoteRepeatingItsPckCertificate", withRepeatedPckCertificate, verifyResult,
     JARN_ERR_INVALID_PCK_CERT},
    {"VerifyCallWithRepeatedTcbInfoIssuerChain", withRepeatedTcbInfoIssuerChain, verifyResult,
     JARN_ERR_INVALID_PCK_CERT},
    {"VerifyCallWithRepeatedQeIdentityIssuerChain", withRepeatedQeIdentityIssuerChain, verifyResult,
     JARN_ERR_INVALID_PCK_CERT},
    {"VerifyCallWithRepeatedPckCrlIssuerChain", withRepeatedPckCrlIssuerChain, verifyResult, JARN_ERR_INVALID_PCK_CERT},
};

INSTANTIATE_TEST_SUITE_P(Calls, OversizedChain, ::testing::ValuesIn(OVERSIZED_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
