// Call 2 with a certificate that marks critical an extension nothing here acts on: the enclave
// refuses the collateral, in the quote's PCK chain and in the signing chains alike, and a critical
// flag on a processed extension, in whichever form the decoder reads it, verifies as before.
#include "testpki/DerWriter.h"
#include "testpki/harness/EnclaveHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace movra::zuv::enclavetest;
using namespace movra::zuv::testpki;

constexpr const char* UNKNOWN_OID = "1.3.6.1.4.1.99999.1";

TEST(EnclaveCriticalExtensions, UnprocessedCriticalExtensionsEndTheCall)
{
    struct Case {
        const char* name;
        std::function<void(StandardPkiOptions&)> edit;
        uint32_t result;
        uint32_t verdict;
    };
    const Case cases[] = {
        {"PCK certificate with an unknown critical extension",
         [](StandardPkiOptions& pki) { pki.pck.extension(UNKNOWN_OID, der::integer(7), CriticalFlag::True); },
         JARN_ERR_INVALID_PCK_CERT, JARN_VERDICT_UNSPECIFIED},
        {"intermediate CA with a critical subject key identifier",
         [](StandardPkiOptions& pki) {
             pki.platformCa.criticalFlag(RequiredExtension::SubjectKeyIdentifier, CriticalFlag::True);
         },
         JARN_ERR_INVALID_PCK_CERT, JARN_VERDICT_UNSPECIFIED},
        {"TCB signing certificate with an unknown extension critical as 01",
         [](StandardPkiOptions& pki) {
             pki.tcbSigning.extension(UNKNOWN_OID, der::integer(7), CriticalFlag::TrueAsOne);
         },
         JARN_ERR_INVALID_PCK_CERT, JARN_VERDICT_UNSPECIFIED},
        {"PCK certificate with key usage critical as 01",
         [](StandardPkiOptions& pki) { pki.pck.criticalFlag(RequiredExtension::KeyUsage, CriticalFlag::TrueAsOne); },
         JARN_SUCCESS, JARN_VERDICT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollateralSpec spec;
        c.edit(spec.pki);
        const VerifyOutcome outcome = verifyCollateral(collateralUnderTrustedRoot(spec));
        ASSERT_EQ(outcome.callStatus, CALL_SUCCESS);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.verdict, c.verdict);
    }
}

} // namespace
