// Manual poisoning for AddressSanitizer, for memory that the project manages itself (the enclave
// memory region). Without AddressSanitizer every function here does nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ZUV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUV_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(ZUV_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
// Functions that read and write the allocator's own poisoned bookkeeping.
#define ZUV_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#else
#define ZUV_NO_SANITIZE_ADDRESS
#endif

namespace movra::zuv::runtime {

// Marks [address, address + size) as not to be touched.
inline void poisonMemory(const void* address, std::size_t size) noexcept
{
#if defined(ZUV_ADDRESS_SANITIZER)
    __asan_poison_memory_region(address, size);
#else
    static_cast<void>(address);
    static_cast<void>(size);
#endif
}

// Marks [address, address + size) as usable again.
inline void unpoisonMemory(const void* address, std::size_t size) noexcept
{
#if defined(ZUV_ADDRESS_SANITIZER)
    __asan_unpoison_memory_region(address, size);
#else
    static_cast<void>(address);
    static_cast<void>(size);
#endif
}

} // namespace movra::zuv::runtime
