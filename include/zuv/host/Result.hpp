// Errors as values for the C++ host API: every operation returns its value or an Error, and no
// exception leaves it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace movra::zuv::host {

// What went wrong, independent of the message text.
enum class ErrorKind : uint8_t {
    InvalidArgument,  // refused before the enclave was entered (a moved-from enclave, a size too large)
    FileMissing,      // a file or folder that is not there
    FileUnreadable,   // a file that exists but cannot be read, is not a regular file or is too large
    TextHoldsNul,     // a collateral text holds a NUL byte
    OutOfMemory,      // the host could not allocate
    ImageNotLoaded,   // jarnEnclaveCreate refused the image; code is its JarnHostResult
    CallFailed,       // jarnEnclaveCall returned a CallStatus other than CALL_SUCCESS; code is that status
    EnclaveFailed,    // the call ran and answered an EnclaveError other than JARN_SUCCESS; code is that error
    UnexpectedAnswer, // the enclave answered something this host does not read (an unknown CA type, ...)
};

// The text name of an error kind ("InvalidArgument", ...).
std::string_view errorKindName(ErrorKind kind) noexcept;

struct Error {
    ErrorKind kind = ErrorKind::InvalidArgument;
    uint32_t code = 0; // the platform's code for ImageNotLoaded, CallFailed and EnclaveFailed; 0 otherwise
    std::string message;
};

// A value of T or an error (an Error unless a caller brings an error type of its own).
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    // True when the result holds a value.
    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // The value. Only valid when ok(); calling it on an error ends the process.
    const T& value() const& noexcept { return *checked(std::get_if<0>(&state_)); }
    T& value() & noexcept { return *checked(std::get_if<0>(&state_)); }
    T&& value() && noexcept { return std::move(*checked(std::get_if<0>(&state_))); }

    // The error. Only valid when !ok(); calling it on a value ends the process.
    const E& error() const noexcept { return *checked(std::get_if<1>(&state_)); }

private:
    template <typename U>
    static U* checked(U* alternative) noexcept
    {
        if (alternative == nullptr) {
            std::abort();
        }
        return alternative;
    }

    std::variant<T, E> state_;
};

} // namespace movra::zuv::host
