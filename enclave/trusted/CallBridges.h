#pragma once

#include "zuv/JarnTypes.h"

#include <cstdint>

namespace movra::zuv::enclave {

// The three bridges, by call index 0, 1, 2. Each takes the address of its record in host memory,
// checks that the record and every buffer it names lie outside the enclave, works on enclave
// copies only, and copies the outputs back. Each returns a CallStatus: CALL_SUCCESS when the
// trusted call ran (its result is in the record), CALL_ERROR_UNEXPECTED when a copy into or out of
// the enclave failed, CALL_ERROR_INVALID_PARAMETER when a record or buffer is null, overlaps the
// enclave or its sizes overflow, CALL_ERROR_OUT_OF_MEMORY when an enclave buffer could not be
// allocated.
uint32_t bridgeExtractFmspcAndCa(void* record);
uint32_t bridgeGetSupplementalDataSize(void* record);
uint32_t bridgeVerifyQuote(void* record);

} // namespace movra::zuv::enclave
