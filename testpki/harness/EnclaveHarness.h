// Loads the verification enclave image once per test program and makes its calls with records in
// host memory, as a host would.
#pragma once

#include "testpki/Collateral.h"
#include "zuv/JarnHost.h"
#include "zuv/JarnTypes.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace movra::zuv::enclavetest {

using testpki::Bytes;

// The loaded image (loaded on first use, unloaded at exit): with the verify cache on, or off when
// the environment says ZUV_TEST_VERIFY_CACHE=off.
JarnEnclave* verificationEnclave();

// True when verificationEnclave() keeps its verify cache.
bool suiteRunsWithVerifyCache();

// The verification enclave's settings with the cache on or off and its bounds (0: the default).
JarnVerifySettings verifySettings(bool verifyCache, uint64_t cacheEntries = 0, uint64_t cacheBytes = 0);

// A new load of the image with the settings (null: none), owned by the caller (jarnEnclaveDestroy).
JarnEnclave* loadVerificationEnclave(const JarnVerifySettings* settings);

// The root the image was built to trust, with its key, from the build's sample PKI.
const testpki::IssuedCertificate& trustedRoot();

// Collateral made under the trusted root: every item verifies inside the enclave by default.
testpki::Collateral collateralUnderTrustedRoot(testpki::CollateralSpec spec = {});

// The seven collateral texts, in record order, each with its NUL counted in its size.
struct CollateralTexts {
    std::array<std::string, JARN_COLLATERAL_ITEM_COUNT> items;
    explicit CollateralTexts(const testpki::Collateral& collateral);
    // A record pointing at the texts (valid while this object lives and is not changed).
    CollateralRecord record() const;
};

struct VerifyOutcome {
    uint32_t callStatus = 0;
    uint32_t result = 0;
    uint32_t verdict = 0;
    uint32_t expirationStatus = 0;
    std::optional<std::array<uint8_t, JARN_SUPPLEMENTAL_DATA_SIZE>> supplemental;
    std::optional<VerifierReportInfo> reportInfo;
};

struct VerifyRequest {
    Bytes quote;
    CollateralRecord collateral{};
    int64_t checkDate = testpki::DEFAULT_CHECK_TIME;
    bool withSupplemental = false;
    std::optional<VerifierReportInfo> reportInfo;
};

// Call 2 with the request; the outputs start as 0xAA bytes so that untouched ones show.
VerifyOutcome verifyQuote(const VerifyRequest& request);

// Call 2 with the request, into another load of the image.
VerifyOutcome verifyQuoteIn(JarnEnclave* enclave, const VerifyRequest& request);

// Call 2 of a whole collateral set at a date.
VerifyOutcome verifyCollateral(const testpki::Collateral& collateral, int64_t checkDate = testpki::DEFAULT_CHECK_TIME,
                               bool withSupplemental = false,
                               std::optional<VerifierReportInfo> reportInfo = std::nullopt);

// The same, into another load of the image.
VerifyOutcome verifyCollateralIn(JarnEnclave* enclave, const testpki::Collateral& collateral,
                                 int64_t checkDate = testpki::DEFAULT_CHECK_TIME, bool withSupplemental = false,
                                 std::optional<VerifierReportInfo> reportInfo = std::nullopt);

// Target information naming a target by its measurement (reserved bytes zero).
std::array<uint8_t, JARN_TARGET_INFO_SIZE> targetInfoFor(uint8_t measurementByte);

} // namespace movra::zuv::enclavetest
