// The five outside calls of the runtime: the enclave asks the host for a processor identification
// leaf, or to let enclave threads wait for and wake each other outside the enclave. While a thread
// is inside one of them, the runtime refuses any enclave call from that thread.
//
// A waiter is an opaque address naming one enclave thread (currentThreadIdentity gives the calling
// thread's). Each waiter has one event outside the enclave: a wake sets it, a wait blocks until it
// is set and clears it, so a wake that comes before the wait is not lost.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movra::zuv::runtime {

// Outside call 0: eax, ebx, ecx and edx of processor identification leaf and sub-leaf. False when
// the runtime has not started, registers is null or the host cannot answer.
bool outsideCpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t* registers) noexcept;

// Outside call 1: blocks until self's event is set, then clears it.
bool outsideWait(const void* self) noexcept;

// Outside call 2: sets waiter's event.
bool outsideWake(const void* waiter) noexcept;

// Outside call 3: sets waiter's event, then waits for self's.
bool outsideWakeAndWait(const void* waiter, const void* self) noexcept;

// Outside call 4: sets the events of count waiters (at most 4096).
bool outsideWakeMany(const void* const* waiters, std::size_t count) noexcept;

// An address that names the calling thread as a waiter, the same for the thread's whole life.
const void* currentThreadIdentity() noexcept;

} // namespace movra::zuv::runtime
