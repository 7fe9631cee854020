// Errors as values for the collateral store: every operation returns its value or a StoreError.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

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
class [[nodiscard]] StoreResult {
public:
    StoreResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    StoreResult(StoreError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // The value. Only valid when ok(); calling it on an error ends the process.
    const T& value() const& noexcept { return *checked(std::get_if<0>(&state_)); }
    T& value() & noexcept { return *checked(std::get_if<0>(&state_)); }
    T&& value() && noexcept { return std::move(*checked(std::get_if<0>(&state_))); }

    // The error. Only valid when !ok(); calling it on a value ends the process.
    const StoreError& error() const noexcept { return *checked(std::get_if<1>(&state_)); }

private:
    template <typename U>
    static U* checked(U* alternative) noexcept
    {
        if (alternative == nullptr) {
            std::abort();
        }
        return alternative;
    }

    std::variant<T, StoreError> state_;
};

// The value of an operation that answers nothing but success.
struct Done {};

} // namespace movra::zuv::collateral
