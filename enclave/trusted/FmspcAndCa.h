#pragma once

#include "zuv/JarnTypes.h"

#include <cstdint>

namespace movra::zuv::enclave {

// The FMSPC of the quote's PCK certificate (6 bytes at the start of the FMSPC buffer) and its CA
// type, "processor" or "platform" with its NUL, read without verifying anything. All buffers must
// lie inside the enclave: the quote (at least 1020 bytes), the FMSPC buffer (at least 6 bytes) and
// the CA-type buffer (at least 10 bytes).
EnclaveError jarnExtractFmspcAndCa(const uint8_t* quote, uint32_t quoteSize, uint8_t* fmspc, uint32_t fmspcSize,
                                   char* caType, uint32_t caTypeSize);

} // namespace movra::zuv::enclave
