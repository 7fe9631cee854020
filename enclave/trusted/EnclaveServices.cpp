// The trusted code's services, provided by the enclave runtime.
#include "enclave/trusted/EnclaveServices.h"

#include "runtime/EnclaveMemory.h"
#include "runtime/Memory.h"
#include "runtime/Report.h"
#include "runtime/Sha256.h"

namespace movra::zuv::enclave {

bool isWithinEnclave(const void* address, size_t size) noexcept
{
    return runtime::isWithinEnclave(address, size);
}

bool isOutsideEnclave(const void* address, size_t size) noexcept
{
    return runtime::isOutsideEnclave(address, size);
}

void* allocateEnclaveMemory(size_t size) noexcept
{
    return runtime::enclaveAllocate(size);
}

// EnclaveBuffer calls this through its deleter, and unique_ptr skips that call when it holds null.
void releaseEnclaveMemory(void* memory) noexcept
{
    runtime::enclaveFree(memory);
}

bool boundedCopy(void* destination, size_t capacity, const void* source, size_t count) noexcept
{
    return runtime::boundedCopy(destination, capacity, source, count);
}

void secureZero(void* memory, size_t size) noexcept
{
    runtime::secureZero(memory, size);
}

void speculationBarrier() noexcept
{
    runtime::speculationBarrier();
}

// Kept out of the header so that users of Sha256Context do not depend on the runtime's digest
// type.
struct Sha256Context::State {
    runtime::Sha256 digest;
};

// Allocating the state can throw, unlike the noexcept steps that follow it.
Sha256Context::Sha256Context() : state_(std::make_unique<State>()) {}

// Defaulted here, where State is complete; in the header unique_ptr could not delete the
// incomplete type.
Sha256Context::~Sha256Context() = default;

bool Sha256Context::open() noexcept
{
    return state_->digest.open();
}

bool Sha256Context::add(std::span<const uint8_t> bytes) noexcept
{
    return state_->digest.add(bytes.data(), bytes.size());
}

// The runtime receives no length, so the array type is what guarantees room for 32 bytes.
bool Sha256Context::finish(std::array<uint8_t, 32>& digest) noexcept
{
    return state_->digest.digest(digest.data());
}

void Sha256Context::close() noexcept
{
    state_->digest.close();
}

// The fixed span extents carry the sizes 512, 64 and 432, since the runtime gets bare pointers.
bool createReport(std::span<const uint8_t, 512> targetInfo, std::span<const uint8_t, 64> reportData,
                  std::span<uint8_t, 432> report) noexcept
{
    return runtime::createReport(targetInfo.data(), reportData.data(), report.data());
}

} // namespace movra::zuv::enclave
