// The image's call table: the runtime's enclave_entry passes call index i, with the host's record
// address, to entry i. Each image defines enclaveCallTable in its call table source, for example:
//
//   std::span<const movra::zuv::runtime::EnclaveCall> movra::zuv::runtime::enclaveCallTable() noexcept
//   {
//       static constexpr EnclaveCall calls[] = {&firstBridge, &secondBridge};
//       return calls;
//   }
//
// An entry receives the record address exactly as the host gave it (it may be null or point
// anywhere) and returns a CallStatus. An exception that leaves an entry is turned into
// CALL_ERROR_UNEXPECTED by the runtime. A null entry answers CALL_ERROR_INVALID_PARAMETER.
#pragma once

#include "zuv/JarnTypes.h"

#include <cstdint>
#include <span>

namespace movra::zuv::runtime {

using EnclaveCall = std::uint32_t (*)(void* record);

// The entries in call-index order; defined by the image.
std::span<const EnclaveCall> enclaveCallTable() noexcept;

} // namespace movra::zuv::runtime
