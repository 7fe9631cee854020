// Hooks for the tests of the runtime; not part of the host interface.
#pragma once

#include "zuv/JarnHost.h"

#include <cstdint>

namespace movra::zuv::host::testing {

// Called on the calling thread at the start of each outside call of the enclave, with the outside
// call index, before the host serves the call. Null removes it. Set it while no call is running.
void setOutsideCallObserver(JarnEnclave* enclave, void (*observer)(void* context, std::uint32_t index),
                            void* context) noexcept;

} // namespace movra::zuv::host::testing
