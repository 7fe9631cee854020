#pragma once

#include <cstdint>

namespace movra::zuv::enclave {

// A bridge's own result, returned to the host as the status of the enclave call.
enum BridgeStatus : uint32_t {
    BRIDGE_CALL_SUCCESS = 0,                 // the trusted call ran; its result is in the record
    BRIDGE_CALL_ERROR_UNEXPECTED = 1,        // a copy into or out of the enclave failed
    BRIDGE_CALL_ERROR_INVALID_PARAMETER = 2, // a record or buffer is null, overlaps the enclave, or sizes overflow
    BRIDGE_CALL_ERROR_OUT_OF_MEMORY = 3,     // an enclave buffer could not be allocated
};

// The three bridges, by call index 0, 1, 2. Each takes the address of its record in host memory,
// checks that the record and every buffer it names lie outside the enclave, works on enclave
// copies only, and copies the outputs back.
uint32_t bridgeExtractFmspcAndCa(void* record);
uint32_t bridgeGetSupplementalDataSize(void* record);
uint32_t bridgeVerifyQuote(void* record);

} // namespace movra::zuv::enclave
