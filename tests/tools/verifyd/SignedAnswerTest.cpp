// A signed answer costs its signature, not a reading of the signing key: the service reads its
// --signing-key once at start, and a verify request answered as application/eat+jwt makes, beyond
// the same request answered as JSON, not a tenth of the OpenSSL allocations that reading the key takes.
// Counted, not timed: the counts are the same on a busy machine.
#include "PublishedKeys.h"
#include "RequestHandler.h"
#include "RunningService.h"
#include "appraisal/collateral/StoreLayout.h"
#include "support/OpensslAllocations.h"
#include "testpki/KeyPair.h"
#include "zuv/host/Files.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace movra::zuv::verifyd {
namespace {

namespace fs = std::filesystem;
using servicetest::contextWith;
using testsupport::opensslAllocationsAreCounted;
using testsupport::opensslAllocationsDuring;

// The sample set's platform, and its collateral files in the order of the collateral record's items.
constexpr collateral::Fmspc SAMPLE_FMSPC = {0x00, 0x90, 0x6E, 0xA1, 0x00, 0x00};
constexpr const char* SAMPLE_FILES[] = {
    "pck_crl_issuer_chain.pem",     "root_ca_crl.pem",  "pck_crl.pem", "tcb_info_issuer_chain.pem", "tcb_info.json",
    "qe_identity_issuer_chain.pem", "qe_identity.json",
};

// A store of the sample set's units and a signing key file, in a folder of the test's own.
class SignedAnswer : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder_);
        for (const collateral::UnitId& unit :
             collateral::unitsForPlatform(SAMPLE_FMSPC, collateral::CaType::Platform)) {
            const fs::path unitFolder = folder_ / "store" / collateral::unitFolder(unit);
            fs::create_directories(unitFolder);
            for (const collateral::UnitFile& file : collateral::unitFiles(unit.kind)) {
                fs::copy_file(fs::path(ZUV_SAMPLE_DIR) / "collateral" / SAMPLE_FILES[file.item],
                              unitFolder / file.name);
            }
        }
        std::ofstream(folder_ / "signing.pem") << key_.privateKeyPem();
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_ = fs::temp_directory_path() / ("zuv-verifyd-signed-answer-" + std::to_string(::getpid()));
    testpki::KeyPair key_ = testpki::KeyPair::generate();
};

TEST_F(SignedAnswer, CostsNoReadingOfTheSigningKey)
{
    ASSERT_TRUE(opensslAllocationsAreCounted()) << "OpenSSL allocated before the counter was installed";
    auto verifier = appraisal::Verifier::open(ZUV_VERIFICATION_ENCLAVE_PATH);
    ASSERT_TRUE(verifier.ok()) << verifier.error().message;
    const std::vector<fs::path> keyFiles = {folder_ / "signing.pem"};
    auto published = readPublishedKeys(keyFiles);
    ASSERT_TRUE(published.ok()) << published.error().message;
    ServiceContext context = contextWith(std::move(verifier).value(), std::move(published).value(), folder_ / "store");

    const auto quoteBytes = host::readFileBytes(fs::path(ZUV_SAMPLE_DIR) / "quote.bin");
    ASSERT_TRUE(quoteBytes.ok()) << quoteBytes.error().message;
    const std::string quote(quoteBytes.value().begin(), quoteBytes.value().end());
    const auto answer = [&](std::string_view accept) {
        const ServiceRequest request{"POST", "/v1/verify", "application/octet-stream", accept, quote, {}};
        ServiceResponse response;
        const uint64_t allocations = opensslAllocationsDuring([&] { response = handleRequest(context, request); });
        EXPECT_EQ(response.status, 200u) << accept << ": " << response.body;
        EXPECT_EQ(response.contentType, accept);
        return allocations;
    };
    // The first answers fill the store's cache, the FMSPC cache and the enclave's verify cache.
    answer("application/json");
    answer("application/eat+jwt");
    const uint64_t json = answer("application/json");
    const uint64_t signedAnswer = answer("application/eat+jwt");
    const uint64_t keyReading =
        opensslAllocationsDuring([&] { ASSERT_TRUE(appraisal::checkEarSigningKey(key_.privateKeyPem()).ok()); });
    ASSERT_GT(signedAnswer, json) << "a signature allocates";
    // The signature and its claims take a few dozen; reading the key takes thousands.
    EXPECT_LT((signedAnswer - json) * 10, keyReading)
        << "the signed answer took " << signedAnswer - json << " OpenSSL allocations more than the JSON one; reading "
        << "the key alone takes " << keyReading;
}

} // namespace
} // namespace movra::zuv::verifyd
