// Calls 0 and 2 on chains with far more certificates than their role can hold: each is refused with
// the role's malformed error, and quickly, since the blocks are counted before any is decoded (a
// slow refusal would hold the check-date gate for every other caller).
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

// About 23 MB of PEM text: the size at which the refusal used to take close to a minute.
constexpr size_t REPEATED_CERTIFICATES = 16'000;
// Generous, for sanitizer builds on a loaded machine: the refusal itself takes a few milliseconds,
// most of it copying the input (it used to take 11 to 56 seconds).
constexpr std::chrono::seconds REFUSAL_BOUND{2};

std::string repeated(const std::string& pem)
{
    std::string text;
    text.reserve(pem.size() * REPEATED_CERTIFICATES);
    for (size_t i = 0; i < REPEATED_CERTIFICATES; ++i) {
        text += pem;
    }
    return text;
}

uint32_t fmspcAndCa(const Bytes& quote)
{
    std::array<uint8_t, 16> fmspc{};
    std::array<char, 16> caType{};
    FmspcCaCallArgs args{};
    args.result = 0xFFFFFFFF;
    args.quote = quote.data();
    args.quoteSize = static_cast<uint32_t>(quote.size());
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

// Valid collateral whose quote carries the PCK certificate over and over as its chain.
Collateral withRepeatedPckCertificate()
{
    Collateral collateral = collateralUnderTrustedRoot();
    QuoteBuilder quote;
    quote.withCertificationData(repeated(collateral.pki.pck.pem));
    collateral.quote = quote.build();
    return collateral;
}

struct OversizedCase {
    const char* name;
    std::function<uint32_t()> call;
    uint32_t expected;
};

void PrintTo(const OversizedCase& row, std::ostream* out)
{
    *out << row.name;
}

class OversizedChain : public ::testing::TestWithParam<OversizedCase> {};

TEST_P(OversizedChain, IsRefusedQuicklyWithTheMalformedErrorOfItsRole)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetParam().call(), GetParam().expected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, REFUSAL_BOUND);
}

// The quote and collateral are made inside each call so that only the row that runs builds them;
// the timing covers the build too, which is a handful of signatures and a string copy.
const OversizedCase OVERSIZED_CASES[] = {
    {"FmspcCallOnQuoteRepeatingItsPckCertificate", [] { return fmspcAndCa(withRepeatedPckCertificate().quote); },
     JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT},
    {"VerifyCallOnQuoteRepeatingItsPckCertificate", [] { return verifyResult(withRepeatedPckCertificate()); },
     JARN_ERR_INVALID_PCK_CERT},
    {"VerifyCallWithRepeatedTcbInfoIssuerChain",
     [] {
         Collateral collateral = collateralUnderTrustedRoot();
         collateral.tcbInfoIssuerChain = repeated(collateral.pki.tcbSigning.pem);
         return verifyResult(collateral);
     },
     JARN_ERR_INVALID_PCK_CERT},
    {"VerifyCallWithRepeatedQeIdentityIssuerChain",
     [] {
         Collateral collateral = collateralUnderTrustedRoot();
         collateral.qeIdentityIssuerChain = repeated(collateral.pki.tcbSigning.pem);
         return verifyResult(collateral);
     },
     JARN_ERR_INVALID_PCK_CERT},
    {"VerifyCallWithRepeatedPckCrlIssuerChain",
     [] {
         Collateral collateral = collateralUnderTrustedRoot();
         collateral.pckCrlIssuerChain = repeated(collateral.pki.rootCa.pem);
         return verifyResult(collateral);
     },
     JARN_ERR_INVALID_PCK_CERT},
};

INSTANTIATE_TEST_SUITE_P(Calls, OversizedChain, ::testing::ValuesIn(OVERSIZED_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
