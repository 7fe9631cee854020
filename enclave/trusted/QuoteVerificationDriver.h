#pragma once

#include "zuv/JarnTypes.h"

#include <cstdint>

namespace movra::zuv::enclave {

// The trusted side of the verify call: checks the PCK chain carried in the quote, the TCB
// information and the QE identity against the built-in root, verifies the quote, and gives the
// verdict, the collateral expiration status, the supplemental data (when a 120-byte buffer is
// given) and the verifier report (when report info is given). Every argument lies inside the
// enclave. Returns the call's error; on any error the verdict is JARN_VERDICT_UNSPECIFIED, also
// when resources run out.
EnclaveError verifyQuoteWithCollateral(const uint8_t* quote, uint32_t quoteSize, const CollateralRecord* collateral,
                                       int64_t expirationCheckDate, uint32_t* collateralExpirationStatus,
                                       uint32_t* verdict, VerifierReportInfo* reportInfo, uint32_t supplementalDataSize,
                                       uint8_t* supplementalData) noexcept;

} // namespace movra::zuv::enclave
