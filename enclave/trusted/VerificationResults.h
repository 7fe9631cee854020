#pragma once

#include "zuv/JarnTypes.h"

#include <cstdint>

namespace movra::zuv::enclave {

// The enclave error for a library status; every status without an entry (any value above 81
// included) is JARN_ERR_UNEXPECTED.
EnclaveError statusToEnclaveError(uint32_t status) noexcept;

// The verdict that a status of the quote verification entry point stands for.
Verdict verdictFromStatus(uint32_t status) noexcept;

// True for the quote verification statuses after which the call succeeds and the verdict stands.
bool isCompletedVerification(uint32_t status) noexcept;

// True for the expiry statuses (75, 78, 79, 80, 81) with which the collateral checks carry on.
bool isExpiryStatus(uint32_t status) noexcept;

} // namespace movra::zuv::enclave
