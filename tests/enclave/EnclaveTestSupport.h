// Helpers of the enclave runtime tests: loading the test images, calling them with typed records,
// target information, and hashing files.
#pragma once

#include "image/TestCalls.h"
#include "zuv/JarnHost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace movra::zuv::testenclave {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;
using TargetInfo = std::array<std::uint8_t, JARN_TARGET_INFO_SIZE>;
using Report = std::array<std::uint8_t, JARN_REPORT_SIZE>;

struct EnclaveDeleter {
    void operator()(JarnEnclave* enclave) const noexcept { jarnEnclaveDestroy(enclave); }
};
using EnclavePtr = std::unique_ptr<JarnEnclave, EnclaveDeleter>;

// The test image (default build-time identity), its twin with another identity, and a module that
// is not an image.
inline const char* const TEST_IMAGE = ZUV_TEST_ENCLAVE_IMAGE;
inline const char* const ALT_TEST_IMAGE = ZUV_TEST_ENCLAVE_ALT_IMAGE;
inline const char* const NOT_AN_IMAGE = ZUV_TEST_NOT_AN_IMAGE;

// Loads an image; fails the current test (and returns null) when that does not work.
EnclavePtr loadEnclave(const char* path = TEST_IMAGE);

// Enters the enclave with a test call and its record.
template <typename Record>
std::uint32_t call(JarnEnclave* enclave, TestCall index, Record& record)
{
    return jarnEnclaveCall(enclave, index, &record);
}

// The enclave's memory region.
struct Region {
    std::uintptr_t base = 0;
    std::size_t size = 0;
};
Region regionOf(const JarnEnclave* enclave);

// The host-side memory counters query of the runtime.
struct MemoryCounters {
    std::uint64_t regionSize = 0;
    std::uint64_t inUseBytes = 0;
    std::uint64_t peakBytes = 0;
    std::uint64_t liveAllocations = 0;
};
MemoryCounters memoryCounters(JarnEnclave* enclave);

// SHA-256 of bytes, and of a file's contents.
Digest sha256Of(const std::uint8_t* data, std::size_t size);
Digest sha256OfFile(const std::string& path);

// Target information that names the measurement, reserved bytes zero.
TargetInfo targetInfoFor(const Digest& measurement);

// 32 bytes from 64 hexadecimal digits.
Digest fromHex(const std::string& hex);

// Number of open file descriptors of this process, and of mappings of image copies.
std::size_t openFileDescriptors();
std::size_t imageCopyMappings();

} // namespace movra::zuv::testenclave
