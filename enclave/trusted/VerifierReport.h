#pragma once

#include "zuv/JarnTypes.h"

#include <cstdint>

namespace movra::zuv::enclave {

// Makes the platform's report of this enclave for reportInfo->targetInfo, with report data
// SHA-256(nonce || quote || date (i64 LE) || expiration status (u32 LE) || verdict (u32 LE)
// [|| supplemental data]) followed by 32 zero bytes. JARN_ERR_INVALID_PARAMETER for inconsistent
// arguments (nothing written), JARN_ERR_REPORT_FAILED when the digest or the report fails.
EnclaveError createVerifierReport(const uint8_t* quote, uint32_t quoteSize, int64_t expirationCheckDate,
                                  const uint32_t* collateralExpirationStatus, const uint32_t* verdict,
                                  VerifierReportInfo* reportInfo, uint32_t supplementalDataSize,
                                  const uint8_t* supplementalData);

} // namespace movra::zuv::enclave
