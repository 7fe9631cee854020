#pragma once

#include "zuv/Status.h"

#include <cstdint>
#include <utility>

namespace movra::zuv::kivo {

// Runs the body of an exported entry point so that no exception can cross the C boundary. Input
// faults are already turned into statuses by the body; what is left here is resource exhaustion
// (std::bad_alloc) or a defect, which answers with the entry point's given failure status.
template <typename Body>
uint32_t guardEntryPoint(Status onException, Body&& body) noexcept
{
    try {
        return static_cast<uint32_t>(std::forward<Body>(body)());
    } catch (...) {
        return static_cast<uint32_t>(onException);
    }
}

} // namespace movra::zuv::kivo
