// Inputs of the bench, made once per run under the root the verification enclave trusts and shaped
// like real collateral: a three-certificate PCK chain, twelve TCB levels, a PCK CRL with 300
// revoked serials and a root CA CRL with 4.
#pragma once

#include "testpki/Collateral.h"
#include "testpki/harness/EnclaveHarness.h"
#include "zuv/JarnTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace movra::zuv::bench {

using testpki::Bytes;

inline constexpr size_t TCB_LEVEL_COUNT = 12;
inline constexpr size_t PCK_CRL_REVOKED_COUNT = 300;
inline constexpr size_t ROOT_CA_CRL_REVOKED_COUNT = 4;

// A collateral set with its record texts; the record points into `texts`.
struct CollateralSet {
    testpki::Collateral collateral;
    enclavetest::CollateralTexts texts;
    CollateralRecord record;
    explicit CollateralSet(testpki::Collateral made);
};

// The standard set: certification data as the builder writes it (the bare PEM chain).
const CollateralSet& standardSet();

// How many new quotes of the standard set's platform newQuotesOfTheStandardPlatform() makes: enough
// that no pattern of a few calls repeats within a run.
inline constexpr size_t NEW_QUOTE_COUNT = 256;
// Quotes of the standard set's platform, each with other report data, all with its attestation
// key, its QE report and the QE report signature of its quote, byte for byte: what a platform
// sends once its verifier has seen it. Each verifies with the standard set's collateral.
const std::vector<Bytes>& newQuotesOfTheStandardPlatform();

// The image loaded a second time, with its verify cache off: a stateless verifier.
JarnEnclave* enclaveWithoutVerifyCache();
// Sets whose certification data is padded with trailing newlines to exactly this many bytes.
const CollateralSet& paddedSet(size_t certificationDataSize);

// The trusted root certificate as PEM, NUL-terminated.
const std::string& trustedRootPem();

// A verify request for a set at a check date.
enclavetest::VerifyRequest requestFor(const CollateralSet& set, int64_t checkDate, bool withSupplemental,
                                      bool withReport);

// True when a verify call answered as the standard set must: success, verdict OK, not expired.
bool isExpectedOutcome(const enclavetest::VerifyOutcome& outcome);

} // namespace movra::zuv::bench
