// The FMSPC cache in front of the enclave's FMSPC call, with the real enclave: a quote whose chain,
// read as the enclave reads it (the text before the first NUL of its certification data), was seen
// is answered from the cache; any other is asked of the enclave, and a refusal is never kept.
#include "Metrics.h"
#include "PlatformCache.h"
#include "QuotePlatform.h"
#include "testpki/CertificationDataNuls.h"
#include "testpki/Collateral.h"
#include "zuv/JarnTypes.h"
#include "zuv/host/Enclave.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace movra::zuv::verifyd {
namespace {

const host::Enclave& enclave()
{
    static const host::Enclave opened = [] {
        auto result = host::Enclave::open(ZUV_VERIFICATION_ENCLAVE_PATH);
        if (!result.ok()) {
            throw std::runtime_error("the enclave image does not load: " + result.error().message);
        }
        return std::move(result.value());
    }();
    return opened;
}

class PlatformOfNul : public testing::TestWithParam<testpki::NulPlacement> {};

TEST_P(PlatformOfNul, AnswersFromTheCacheOnlyForTheChainTheEnclaveReads)
{
    static const testpki::Collateral collateral = testpki::makeCollateral();
    const testpki::Bytes quote =
        testpki::withCertificationData(collateral.quote, GetParam().certificationData(collateral.pki));
    PlatformCache cache(16);
    Metrics metrics;
    const auto seen = platformOf(enclave(), collateral.quote, cache, metrics);
    ASSERT_TRUE(seen.ok()) << seen.error().message;

    for (int request = 1; request <= 2; ++request) {
        const auto answer = platformOf(enclave(), quote, cache, metrics);
        if (GetParam().readsAsWholeChain) {
            ASSERT_TRUE(answer.ok()) << answer.error().message;
            EXPECT_EQ(answer.value().fmspc, seen.value().fmspc);
            EXPECT_EQ(answer.value().caType, seen.value().caType);
            EXPECT_EQ(metrics.fmspcCacheHits.load(), static_cast<uint64_t>(request)) << "request " << request;
        } else {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error().kind, host::ErrorKind::EnclaveFailed);
            EXPECT_EQ(answer.error().code, JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT);
            EXPECT_EQ(metrics.fmspcCacheMisses.load(), static_cast<uint64_t>(1 + request)) << "request " << request;
        }
    }
    EXPECT_EQ(cache.size(), 1u) << "one chain, however its data continues after a NUL";
}

INSTANTIATE_TEST_SUITE_P(Placements, PlatformOfNul, testing::ValuesIn(testpki::nulPlacements()),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace movra::zuv::verifyd
