/*
 * Copies the certification data of a quote into enclave memory with two library calls, one for the
 * size and one for the bytes. The members take the buffer only after both calls succeeded, so a
 * failed fetch leaves no data behind.
 */
#include "enclave/trusted/CertificationData.h"

#include "enclave/trusted/VerificationResults.h"
#include "zuv/QuoteVerification.h"

namespace movra::zuv::enclave {

CertificationData::~CertificationData()
{
    wipe();
}

void CertificationData::wipe() noexcept
{
    if (buffer_) {
        secureZero(buffer_.get(), size_);
        buffer_.reset();
    }
    size_ = 0;
}

EnclaveError CertificationData::fetch(const uint8_t* quote, uint32_t quoteSize)
{
    wipe();
    uint32_t size = 0;
    if (const uint32_t status = zuvAttestationGetQECertificationDataSize(quote, quoteSize, &size);
        status != STATUS_OK) {
        return statusToEnclaveError(status);
    }
    if (size == 0) {
        return JARN_ERR_UNEXPECTED;
    }
    // The cast widens before 1 is added for the NUL; in 32 bits a size of 4294967295 would wrap to
    // 0.
    EnclaveBuffer buffer(static_cast<uint8_t*>(allocateEnclaveMemory(static_cast<size_t>(size) + 1)));
    if (!buffer) {
        return JARN_ERR_OUT_OF_MEMORY;
    }
    uint16_t type = 0;
    const uint32_t status = zuvAttestationGetQECertificationData(quote, quoteSize, size, buffer.get(), &type);
    if (status != STATUS_OK) {
        // wipe() cannot reach this local buffer, and its deleter only releases memory.
        secureZero(buffer.get(), size);
        return statusToEnclaveError(status);
    }
    buffer.get()[size] = '\0';
    buffer_ = std::move(buffer);
    size_ = size;
    type_ = type;
    return JARN_SUCCESS;
}

std::string_view CertificationData::text() const
{
    if (!buffer_) {
        return {};
    }
    const std::string_view data(reinterpret_cast<const char*>(buffer_.get()), size_);
    // Without a NUL, find gives npos and substr keeps all size_ bytes.
    return data.substr(0, data.find('\0'));
}

} // namespace movra::zuv::enclave
