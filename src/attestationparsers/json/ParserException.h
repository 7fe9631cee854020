#pragma once

#include "zuv/Status.h"

#include <exception>

namespace movra::zuv::kivo {

// Thrown by the enclave identity parser; carries the status the entry point returns.
class ParserException : public std::exception {
public:
    explicit ParserException(Status status) noexcept : status_(status) {}
    Status getStatus() const noexcept { return status_; }
    const char* what() const noexcept override { return "enclave identity parse failure"; }

private:
    Status status_;
};

} // namespace movra::zuv::kivo
