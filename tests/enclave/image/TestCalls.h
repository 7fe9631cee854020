// The calls of the test enclave image and their records, shared by the image and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movra::zuv::testenclave {

enum TestCall : std::uint32_t {
    CALL_PING = 0,      // PingRecord
    CALL_COUNTER,       // CounterRecord: the image's own call counter
    CALL_REGION_QUERY,  // RegionQueryRecord
    CALL_ALLOCATE,      // AllocationRecord: allocate size bytes, keep them
    CALL_FREE,          // AllocationRecord: free pointer
    CALL_HEAP_STRESS,   // StressRecord
    CALL_MEMORY_STATS,  // MemoryStatsRecord: the trusted side's view
    CALL_SHA256,        // Sha256Record
    CALL_REPORT,        // ReportRecord
    CALL_SELF_TARGET,   // SelfTargetRecord
    CALL_CPUID,         // CpuidRecord
    CALL_WAIT,          // EventRecord: wait on slot
    CALL_WAKE,          // EventRecord: wake slot
    CALL_WAKE_AND_WAIT, // EventRecord: wake slot, wait on otherSlot
    CALL_WAKE_MANY,     // EventRecord: wake every slot whose bit is set in slotMask
    CALL_THROW,         // none: throws
    CALL_PROBE,         // ProbeRecord
    CALL_NULL_ENTRY,    // a null entry of the call table
    CALL_COUNT
};

// Slots of the image's thread events.
constexpr std::uint32_t EVENT_SLOTS = 16;

// The value the image's own zuvTestProbeValue returns.
constexpr std::uint32_t IMAGE_PROBE_VALUE = 0x1A6E;
// The value the host process's zuvTestProbeValue returns.
constexpr std::uint32_t HOST_PROBE_VALUE = 0x4057;

struct PingRecord {
    std::uint64_t value;                // in
    std::uint64_t answer;               // out: value * 3 + 1
    std::uint32_t recordOutsideEnclave; // out
    std::uint32_t recordInsideEnclave;  // out
};

struct CounterRecord {
    std::uint64_t count; // out: calls of CALL_COUNTER so far, this one included
};

struct RegionQueryRecord {
    std::uint64_t address; // in
    std::uint64_t size;    // in
    std::uint32_t within;  // out: isWithinEnclave
    std::uint32_t outside; // out: isOutsideEnclave
};

struct AllocationRecord {
    std::uint64_t size;    // in (allocate)
    std::uint64_t pointer; // out (allocate), in (free); 0 when the allocation failed
    std::uint32_t aligned; // out: pointer 16-byte aligned
    std::uint32_t inside;  // out: the whole allocation lies inside the enclave
};

struct StressRecord {
    std::uint32_t seed;     // in
    std::uint32_t rounds;   // in
    std::uint32_t failures; // out: allocations that failed or were damaged
    std::uint32_t reserved;
};

struct MemoryStatsRecord {
    std::uint64_t inUseBytes;      // out
    std::uint64_t peakBytes;       // out
    std::uint64_t liveAllocations; // out
    std::uint64_t regionSize;      // out
};

struct Sha256Record {
    const std::uint8_t* data; // in
    std::uint64_t size;       // in
    std::uint64_t chunkSize;  // in: bytes added per step (0: all at once)
    std::uint8_t digest[32];  // out
    std::uint32_t ok;         // out
};

struct ReportRecord {
    const std::uint8_t* targetInfo; // in, 512 bytes
    const std::uint8_t* reportData; // in, 64 bytes
    std::uint8_t* report;           // out, 432 bytes
    std::uint32_t ok;               // out: createReport's answer
};

struct SelfTargetRecord {
    std::uint8_t targetInfo[512]; // out
    std::uint32_t ok;             // out
};

struct CpuidRecord {
    std::uint32_t leaf;         // in
    std::uint32_t subleaf;      // in
    std::uint32_t registers[4]; // out
    std::uint32_t ok;           // out
};

struct EventRecord {
    std::uint32_t slot;      // in
    std::uint32_t otherSlot; // in
    std::uint32_t slotMask;  // in
    std::uint32_t ok;        // out
};

struct ProbeRecord {
    std::uint32_t value; // out: what zuvTestProbeValue answers inside the image
};

} // namespace movra::zuv::testenclave

extern "C" {
// Exported by the test image and by a library of the test program, with different answers.
__attribute__((visibility("default"))) std::uint32_t zuvTestProbeValue(void);
}
