// The services of the enclave runtime that the trusted code uses: range tests, enclave memory,
// bounded copy, a fill the compiler cannot drop, a speculation barrier, incremental SHA-256 and
// report creation. Each failure is reported, never thrown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace movra::zuv::enclave {

// True when [address, address + size) lies wholly inside the enclave's memory (no wrap-around).
bool isWithinEnclave(const void* address, size_t size) noexcept;
// True when [address, address + size) does not overlap the enclave's memory (no wrap-around).
bool isOutsideEnclave(const void* address, size_t size) noexcept;

// Enclave memory; null when none is left.
void* allocateEnclaveMemory(size_t size) noexcept;
void releaseEnclaveMemory(void* memory) noexcept;

// Owner of one enclave allocation.
struct EnclaveMemoryRelease {
    void operator()(void* memory) const noexcept { releaseEnclaveMemory(memory); }
};
using EnclaveBuffer = std::unique_ptr<uint8_t, EnclaveMemoryRelease>;

// count bytes from source into destination; false (nothing copied) when count exceeds capacity.
bool boundedCopy(void* destination, size_t capacity, const void* source, size_t count) noexcept;
// Zeroes the bytes with writes the compiler cannot drop.
void secureZero(void* memory, size_t size) noexcept;
// Keeps later loads from running ahead of the checks before it.
void speculationBarrier() noexcept;

// Incremental SHA-256; every step reports failure.
class Sha256Context {
public:
    Sha256Context();
    ~Sha256Context();
    Sha256Context(const Sha256Context&) = delete;
    Sha256Context& operator=(const Sha256Context&) = delete;

    bool open() noexcept;
    bool add(std::span<const uint8_t> bytes) noexcept;
    bool finish(std::array<uint8_t, 32>& digest) noexcept;
    void close() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The platform's 432-byte report of this enclave for the target, carrying the report data.
bool createReport(std::span<const uint8_t, 512> targetInfo, std::span<const uint8_t, 64> reportData,
                  std::span<uint8_t, 432> report) noexcept;

} // namespace movra::zuv::enclave
