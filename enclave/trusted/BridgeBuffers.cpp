/*
 * Moves call data between host and enclave memory in two stages. The outside() factories are the
 * only way to make a range from an address, so the copy classes receive ranges that were already
 * checked. An empty range succeeds without allocating, and the null buffer that results makes
 * copyOut() a successful no-op.
 */
#include "enclave/trusted/BridgeBuffers.h"

#include <cstring>

namespace movra::zuv::enclave {

std::optional<HostSource> HostSource::outside(const void* address, size_t size) noexcept
{
    // Null passes with whatever size it came with, because empty() treats it as no buffer; a
    // non-null address is checked even when its size is 0.
    if (address != nullptr && !isOutsideEnclave(address, size)) {
        return std::nullopt;
    }
    return HostSource(address, size);
}

std::optional<HostDestination> HostDestination::outside(void* address, size_t size) noexcept
{
    if (address != nullptr && !isOutsideEnclave(address, size)) {
        return std::nullopt;
    }
    return HostDestination(address, size);
}

uint32_t InputCopy::copyIn(const HostSource& source) noexcept
{
    buffer_.reset();
    if (source.empty()) {
        return CALL_SUCCESS;
    }
    buffer_.reset(static_cast<uint8_t*>(allocateEnclaveMemory(source.size())));
    if (!buffer_) {
        return CALL_ERROR_OUT_OF_MEMORY;
    }
    return boundedCopy(buffer_.get(), source.size(), source.address(), source.size()) ? CALL_SUCCESS
                                                                                      : CALL_ERROR_UNEXPECTED;
}

uint32_t OutputCopy::allocate(const HostDestination& destination) noexcept
{
    buffer_.reset();
    // Remembered here so that copyOut() later writes to the same checked range, with the same size
    // as the enclave buffer.
    host_ = destination.address();
    size_ = destination.size();
    if (destination.empty()) {
        return CALL_SUCCESS;
    }
    buffer_.reset(static_cast<uint8_t*>(allocateEnclaveMemory(size_)));
    return buffer_ ? CALL_SUCCESS : CALL_ERROR_OUT_OF_MEMORY;
}

uint32_t OutputCopy::zeroed(const HostDestination& destination) noexcept
{
    const uint32_t status = allocate(destination);
    // Success with a null buffer means an empty destination, which has nothing to clear.
    if (status == CALL_SUCCESS && buffer_) {
        std::memset(buffer_.get(), 0, size_);
    }
    return status;
}

uint32_t OutputCopy::copiedIn(const HostDestination& destination) noexcept
{
    const uint32_t status = allocate(destination);
    if (status != CALL_SUCCESS || !buffer_) {
        return status;
    }
    return boundedCopy(buffer_.get(), size_, destination.address(), size_) ? CALL_SUCCESS : CALL_ERROR_UNEXPECTED;
}

bool OutputCopy::copyOut() const noexcept
{
    return !buffer_ || boundedCopy(host_, size_, buffer_.get(), size_);
}

} // namespace movra::zuv::enclave
