// Small memory services for trusted code: a copy bounded by the destination's capacity, fills that
// the compiler cannot drop, and a speculation barrier.
#pragma once

#include <cstddef>

namespace movra::zuv::runtime {

// Copies count bytes from source to destination, which holds capacity bytes. False, and nothing
// copied, when count exceeds capacity or a pointer is null while count is not 0. A count of 0
// copies nothing and succeeds. Overlapping ranges are copied as if through a temporary.
bool boundedCopy(void* destination, std::size_t capacity, const void* source, std::size_t count) noexcept;

// Sets size bytes at destination to value with writes the compiler must keep (the buffer may be
// released right after). Null with size 0 is allowed.
void secureFill(void* destination, unsigned char value, std::size_t size) noexcept;

// secureFill with 0.
void secureZero(void* destination, std::size_t size) noexcept;

// Stops speculative execution past this point: lfence on x86-64, a compiler barrier elsewhere.
// Used after range checks, so that later loads do not run ahead on a guessed outcome.
inline void speculationBarrier() noexcept
{
#if defined(__x86_64__)
    __asm__ __volatile__("lfence" ::: "memory");
#else
    __asm__ __volatile__("" ::: "memory");
#endif
}

} // namespace movra::zuv::runtime
