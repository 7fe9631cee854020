// Inputs of the bench, made once per run under the root the verification enclave trusts and shaped
// like real collateral: a three-certificate PCK chain, twelve TCB levels, a PCK CRL with 300
// revoked serials and a root CA CRL with 4.
#pragma once

#include "testpki/Collateral.h"
#include "testpki/harness/EnclaveHarness.h"
#include "zuv/JarnTypes.h"

#include <cstdint>
#include <string>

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
