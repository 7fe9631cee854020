// The host buffers a bridge hands to the trusted side, by direction: a host source the enclave
// only reads, copied in, and a host destination the enclave writes, whose enclave copy goes back
// out. Each is made only from a range that lies outside the enclave, and each enclave copy owns its
// memory, so a bridge that stops early frees whatever it made.
#pragma once

#include "enclave/trusted/CallBridges.h"
#include "enclave/trusted/EnclaveServices.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace movra::zuv::enclave {

// Read-only host bytes outside the enclave (or none: a null pointer or a zero size).
class HostSource {
public:
    // The range, when it is null or does not overlap the enclave.
    static std::optional<HostSource> outside(const void* address, size_t size) noexcept;

    const void* address() const noexcept { return address_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return address_ == nullptr || size_ == 0; }

private:
    HostSource(const void* address, size_t size) noexcept : address_(address), size_(size) {}
    const void* address_;
    size_t size_;
};

// Writable host bytes outside the enclave (or none: a null pointer or a zero size).
class HostDestination {
public:
    // The range, when it is null or does not overlap the enclave.
    static std::optional<HostDestination> outside(void* address, size_t size) noexcept;

    void* address() const noexcept { return address_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return address_ == nullptr || size_ == 0; }

private:
    HostDestination(void* address, size_t size) noexcept : address_(address), size_(size) {}
    void* address_;
    size_t size_;
};

// The enclave copy of a host source; null data for an empty source.
class InputCopy {
public:
    // CALL_SUCCESS, _OUT_OF_MEMORY, or _UNEXPECTED when the copy fails.
    uint32_t copyIn(const HostSource& source) noexcept;

    // The enclave copy; it belongs to the bridge, which may rewrite it before the trusted call.
    uint8_t* data() const noexcept { return buffer_.get(); }

private:
    EnclaveBuffer buffer_;
};

// The enclave buffer behind a host destination: zeroed, or a copy of the host bytes for an in/out
// buffer; null data for an empty destination. copyOut() writes it back over the destination.
class OutputCopy {
public:
    // CALL_SUCCESS or _OUT_OF_MEMORY.
    uint32_t zeroed(const HostDestination& destination) noexcept;
    // CALL_SUCCESS, _OUT_OF_MEMORY, or _UNEXPECTED when the copy in fails.
    uint32_t copiedIn(const HostDestination& destination) noexcept;

    uint8_t* data() const noexcept { return buffer_.get(); }
    // False when the copy back fails; nothing to copy for an empty destination.
    bool copyOut() const noexcept;

private:
    uint32_t allocate(const HostDestination& destination) noexcept;

    void* host_ = nullptr;
    size_t size_ = 0;
    EnclaveBuffer buffer_;
};

} // namespace movra::zuv::enclave
