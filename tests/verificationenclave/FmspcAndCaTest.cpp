// Call 0: the FMSPC and CA type of a quote's PCK certificate.
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <cstring>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

// Holds copies of the two output buffers. Both have 16 bytes, more than the 6 and 10 that the call
// needs, so the bytes behind the answer can be checked as well.
struct FmspcOutcome {
    uint32_t callStatus;
    uint32_t result;
    std::array<uint8_t, 16> fmspc;
    std::array<char, 16> caType;
};

// Runs call 0 on the quote. The size arguments are only what the enclave is told; the real buffers
// keep 16 bytes, so callers must not pass more than 16.
FmspcOutcome extract(const Bytes& quote, uint32_t fmspcSize = 16, uint32_t caTypeSize = 16)
{
    FmspcOutcome outcome{};
    // The fill values differ from zero and from any expected answer, which makes bytes that the
    // enclave left alone recognizable.
    outcome.fmspc.fill(0xAA);
    outcome.caType.fill('#');
    FmspcCaCallArgs args{};
    args.result = 0xFFFFFFFF;
    args.quote = quote.data();
    args.quoteSize = static_cast<uint32_t>(quote.size());
    args.fmspc = outcome.fmspc.data();
    args.fmspcSize = fmspcSize;
    args.caType = outcome.caType.data();
    args.caTypeSize = caTypeSize;
    outcome.callStatus = jarnEnclaveCall(verificationEnclave(), 0, &args);
    outcome.result = args.result;
    return outcome;
}

// Builds a quote around the given certification data. The type is a separate argument so that a
// good chain can be declared under a type that the call does not support.
Bytes quoteWithChain(const std::string& chain, uint16_t type = 5)
{
    QuoteBuilder builder;
    builder.certDataType = type;
    builder.withCertificationData(chain);
    return builder.build();
}

TEST(FmspcAndCa, PlatformCaCertificate)
{
    PlatformFields platform;
    platform.fmspc = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    CollateralSpec spec;
    spec.platform = platform;
    const Collateral collateral = collateralUnderTrustedRoot(spec);

    const FmspcOutcome outcome = extract(collateral.quote);
    ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
    ASSERT_EQ(outcome.result, JARN_SUCCESS);
    // The ten elements not listed are zero, so the comparison also requires that the 0xAA fill
    // behind the six FMSPC bytes was overwritten.
    const std::array<uint8_t, 16> expected{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(outcome.fmspc, expected) << "the whole zeroed enclave buffer is copied back";
    EXPECT_STREQ(outcome.caType.data(), "platform");
}

TEST(FmspcAndCa, ProcessorCaCertificate)
{
    CollateralSpec spec;
    spec.pki.pckIssuer = PckIssuer::ProcessorCa;
    const FmspcOutcome outcome = extract(collateralUnderTrustedRoot(spec).quote);
    ASSERT_EQ(outcome.result, JARN_SUCCESS);
    EXPECT_STREQ(outcome.caType.data(), "processor");
}

TEST(FmspcAndCa, Failures)
{
    CollateralSpec lowerCase;
    // Only the case of one word differs from a usable name. The refusal shows that the issuer name
    // is matched case-sensitively.
    lowerCase.pki.platformCa.subjectAttribute(NID_commonName, "Movra ZUV PCK processor CA");
    const Collateral unknownCa = collateralUnderTrustedRoot(lowerCase);
    const Collateral collateral = collateralUnderTrustedRoot();
    // Without a chain the quote has its smallest size of 1020 bytes; dropping one byte gives 1019,
    // just below the limit.
    Bytes shortQuote = quoteWithChain("");
    shortQuote.pop_back();
    const std::string twoCertificates = pemChain({collateral.pki.pck, collateral.pki.platformCa});
    // Every certificate in this chain is genuine, so it is the count alone, four instead of three,
    // that gets it refused.
    const std::string fourCertificates =
        pemChain({collateral.pki.pck, collateral.pki.platformCa, collateral.pki.tcbSigning, collateral.pki.rootCa});

    struct Case {
        const char* name;
        Bytes quote;
        uint32_t fmspcSize;
        uint32_t caTypeSize;
        uint32_t expected;
    };
    // The buffer sizes are each one too small: an FMSPC takes 6 bytes, and "processor" takes 9
    // characters and a NUL, which makes 10. The longer of the two names sets the limit, even for a
    // quote whose answer would be "platform".
    const Case cases[] = {
        {"quote of 1019 bytes", shortQuote, 16, 16, JARN_ERR_INVALID_PARAMETER},
        {"FMSPC buffer of 5 bytes", collateral.quote, 5, 16, JARN_ERR_INVALID_PARAMETER},
        {"CA type buffer of 9 bytes", collateral.quote, 16, 9, JARN_ERR_INVALID_PARAMETER},
        {"certification data type 4", quoteWithChain(collateral.pckChain, 4), 16, 16, JARN_ERR_UNSUPPORTED_CERT_DATA},
        {"chain of two", quoteWithChain(twoCertificates), 16, 16, JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT},
        {"chain of four", quoteWithChain(fourCertificates), 16, 16, JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT},
        {"issuer without Processor or Platform", unknownCa.quote, 16, 16, JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT},
        {"version 2 quote",
         [] {
             QuoteBuilder b;
             b.header.version = 2;
             // The certification data is not a chain either, but the expected error names the
             // quote format, so the version has to be refused first.
             b.withCertificationData("x");
             return b.build();
         }(),
         16, 16, JARN_ERR_QUOTE_UNSUPPORTED_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FmspcOutcome outcome = extract(c.quote, c.fmspcSize, c.caTypeSize);
        ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
        EXPECT_EQ(outcome.result, c.expected);
    }
}

} // namespace
