// ParseReuseScope: a certificate or CRL text decoded once in a scope is found again whatever the
// check time is then, and what is found equals a new decode at that check time.
#include "attestationparsers/ParseReuse.h"
#include "attestationlibrary/CheckTime.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationparsers/CheckTime.h"
#include "attestationparsers/x509/Certificate.h"
#include "testsupport/CrlBuilder.h"
#include "testsupport/StandardPki.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace movra::zuv::testpki;
using movra::zuv::kivo::pckparser::CrlStore;
using movra::zuv::tolm::parser::ParseReuseScope;
using movra::zuv::tolm::parser::x509::Certificate;
namespace kivo = movra::zuv::kivo;
namespace parser = movra::zuv::tolm::parser;

// Compares a decode served within a ParseReuseScope with a fresh one, for certificates and for
// CRLs. Each test walks all 16 ordered pairs of check times: it decodes a text at the first,
// decodes the same text at the second in the same scope, then decodes it once more in a nested
// scope as the reference. The check time is state that lives outside the tests, separately for the
// parser and the library, so the fixture saves and restores both.
const StandardPki& pki()
{
    static const StandardPki standard = makeStandardPki();
    return standard;
}

// Check times a decode may run at: ordinary ones, one before 1950, and one after the year 9999
// (which ASN1 times cannot hold).
constexpr int64_t CHECK_TIMES[] = {1'700'000'000, 1, -946'771'200, 253'402'300'800 + 86'400};

std::string revokingCrl()
{
    CrlBuilder builder(pki().platformCa.keyPair);
    builder.issuedBy(pki().platformCa.x509.get());
    builder.revoke({0x40, 0x41}).revoke({0x80, 0x01});
    return builder.pem();
}

// Compares the decoded values getter by getter, so a failure names the part that differs. The
// OpenSSL pointer is left out, since a fresh decode has an object of its own.
void expectSameCrl(const CrlStore& found, const CrlStore& decoded)
{
    EXPECT_EQ(found.getIssuer(), decoded.getIssuer());
    EXPECT_EQ(found.getValidity(), decoded.getValidity());
    EXPECT_EQ(found.getExtensions(), decoded.getExtensions());
    EXPECT_EQ(found.getRevokedList(), decoded.getRevokedList());
    EXPECT_EQ(found.getSignature(), decoded.getSignature());
    EXPECT_EQ(found.getCrlNumber(), decoded.getCrlNumber());
}

class ParseReuse : public testing::Test {
protected:
    void SetUp() override
    {
        // Without an argument, resolveCheckTime gives the time that TearDown puts back; otherwise
        // the last time set by a test would leak into tests that run later in the process.
        parserTime_ = parser::resolveCheckTime();
        libraryTime_ = kivo::resolveCheckTime();
    }
    void TearDown() override
    {
        parser::resolveCheckTime(&parserTime_);
        kivo::resolveCheckTime(&libraryTime_);
    }

private:
    int64_t parserTime_ = 0;
    int64_t libraryTime_ = 0;
};

TEST_F(ParseReuse, CertificateFoundAtAnotherCheckTimeEqualsANewDecodeThere)
{
    for (const int64_t first : CHECK_TIMES) {
        for (const int64_t second : CHECK_TIMES) {
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
            // A new scope for each pair keeps a text decoded in one pair from being found in the
            // next, so the first decode really runs at the first time.
            const ParseReuseScope scope;
            parser::resolveCheckTime(&first);
            const Certificate kept(pki().pck.pem);
            parser::resolveCheckTime(&second);
            const Certificate found(pki().pck.pem);
            // Declared outside the block so that the result outlives the nested scope it is
            // decoded in.
            Certificate decoded;
            {
                const ParseReuseScope fresh;
                decoded = Certificate(pki().pck.pem);
            }
            EXPECT_EQ(found, decoded);
            EXPECT_EQ(found.getValidity(), decoded.getValidity());
            EXPECT_EQ(found.getPem(), decoded.getPem());
        }
    }
}

TEST_F(ParseReuse, CrlFoundAtAnotherCheckTimeEqualsANewDecodeThere)
{
    const std::string pem = revokingCrl();
    for (const int64_t first : CHECK_TIMES) {
        for (const int64_t second : CHECK_TIMES) {
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
            const ParseReuseScope scope;
            kivo::resolveCheckTime(&first);
            CrlStore kept;
            ASSERT_TRUE(kept.parse(pem));
            kivo::resolveCheckTime(&second);
            CrlStore found;
            ASSERT_TRUE(found.parse(pem));
            CrlStore decoded;
            {
                // The nested scope has nothing to find yet, which forces a real decode at the
                // second time.
                const ParseReuseScope fresh;
                ASSERT_TRUE(decoded.parse(pem));
            }
            expectSameCrl(found, decoded);
            // kept is still alive here, so equal addresses mean one shared object and not memory
            // used again.
            EXPECT_EQ(&found.getCrl(), &kept.getCrl()) << "the OpenSSL CRL is shared, not decoded again";
        }
    }
}

} // namespace
