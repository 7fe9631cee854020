// The entries of the test image's call table.
#pragma once

#include "image/TestCalls.h"
#include "zuv/JarnTypes.h"

#include <cstdint>

namespace movra::zuv::testenclave {

// Declares the functions that the image's call table can point at. They share one signature: an
// untyped pointer to the record belonging to the call goes in, a call status comes out, and any
// results travel back inside the record.
std::uint32_t ping(void* record);
std::uint32_t count(void* record);
std::uint32_t queryRegion(void* record);
std::uint32_t allocate(void* record);
std::uint32_t release(void* record);
std::uint32_t stressHeap(void* record);
std::uint32_t memoryStats(void* record);
std::uint32_t sha256(void* record);
std::uint32_t report(void* record);
std::uint32_t selfTarget(void* record);
std::uint32_t cpuid(void* record);
std::uint32_t wait(void* record);
std::uint32_t wake(void* record);
std::uint32_t wakeAndWait(void* record);
std::uint32_t wakeMany(void* record);
std::uint32_t throwing(void* record);
std::uint32_t probe(void* record);

} // namespace movra::zuv::testenclave
