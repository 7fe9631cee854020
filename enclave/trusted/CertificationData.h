#pragma once

#include "enclave/trusted/EnclaveServices.h"
#include "zuv/JarnTypes.h"

#include <cstdint>
#include <string_view>

namespace movra::zuv::enclave {

// The certification data of a quote copied into enclave memory with a NUL after it. The data bytes
// are wiped before the memory is released. Both calls read it through text(), as the NUL-terminated
// text of the PEM chain.
class CertificationData {
public:
    CertificationData() = default;
    CertificationData(const CertificationData&) = delete;
    CertificationData& operator=(const CertificationData&) = delete;
    ~CertificationData();

    // Asks the library for the size and the data: JARN_SUCCESS, the mapped library status,
    // JARN_ERR_UNEXPECTED for empty data, JARN_ERR_OUT_OF_MEMORY. On failure nothing is kept.
    EnclaveError fetch(const uint8_t* quote, uint32_t quoteSize);
    // The certification data type; valid after a successful fetch().
    uint16_t type() const { return type_; }
    // The data as a NUL-terminated text: the bytes before the first NUL, all of them when none is
    // NUL. Whatever follows a NUL inside the data is not part of the chain. Valid after a
    // successful fetch().
    std::string_view text() const;

private:
    void wipe() noexcept;

    EnclaveBuffer buffer_;
    uint32_t size_ = 0;
    uint16_t type_ = 0;
};

} // namespace movra::zuv::enclave
