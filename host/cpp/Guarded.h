// Runs the body of a noexcept host function: an allocation failure becomes an OutOfMemory error.
#pragma once

#include "zuv/host/Result.hpp"

namespace movra::zuv::host {

template <typename T, typename Body>
Result<T> guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return Error{ErrorKind::OutOfMemory, 0, "out of memory"};
    }
}

inline Error invalidArgument(std::string message)
{
    return Error{ErrorKind::InvalidArgument, 0, std::move(message)};
}

} // namespace movra::zuv::host
