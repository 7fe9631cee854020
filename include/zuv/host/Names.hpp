// Text names of the platform's and the enclave's codes, for messages and machine-readable output.
#pragma once

#include <cstdint>
#include <string_view>

namespace movra::zuv::host {

// The enumerator name of an EnclaveError ("JARN_ERR_TCB_OUT_OF_DATE", ...), or "JARN_ERR_UNKNOWN".
std::string_view enclaveErrorName(uint32_t error) noexcept;

// The enumerator name of a Verdict ("JARN_VERDICT_OK", ...), or "JARN_VERDICT_UNKNOWN".
std::string_view verdictName(uint32_t verdict) noexcept;

// The enumerator name of a CallStatus ("CALL_SUCCESS", ...), or "CALL_ERROR_UNKNOWN".
std::string_view callStatusName(uint32_t status) noexcept;

// The enumerator name of a JarnHostResult ("JARN_HOST_SUCCESS", ...), or "JARN_HOST_ERROR_UNKNOWN".
std::string_view hostResultName(int result) noexcept;

// The enumerator name of a status of the verification library's entry points ("STATUS_OK", ...),
// or "STATUS_UNKNOWN" for a value outside 0..81.
std::string_view libraryStatusName(uint32_t status) noexcept;

} // namespace movra::zuv::host
