// Errors as values for the collateral store: every operation returns its value or a StoreError.
#pragma once

#include "zuv/host/Result.hpp"

#include <string>

namespace movra::zuv::collateral {

// What went wrong, independent of the message text.
enum class StoreFailure {
    UnitMissing, // the store holds no such unit (or no store is there)
    Unreadable,  // a file of the store or of an input folder cannot be read
    Refused,     // an item does not verify against the trust anchor at the current date
    Malformed,   // an input is not what it should be (a folder without an item, an unknown FMSPC text)
    WriteFailed, // the store could not be written or locked
};

struct StoreError {
    StoreFailure kind = StoreFailure::Malformed;
    std::string message;
};

// A value of T or a StoreError.
template <typename T>
using StoreResult = host::Result<T, StoreError>;

// The value of an operation that answers nothing but success.
struct Done {};

} // namespace movra::zuv::collateral
