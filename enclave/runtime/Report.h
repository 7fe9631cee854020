// Report creation for trusted code: the platform's report of this enclave, addressed to a target
// enclave, carrying 64 bytes of data chosen by the caller. The formats are described in
// docs/simulated-runtime.md:
//
//   target information (512 bytes): 0 [32] measurement of the target | 32 [480] reserved, all zero
//   report (432 bytes): 0 [384] report body of this enclave | 384 [32] key ID | 416 [16] MAC
#pragma once

#include <cstddef>
#include <cstdint>

namespace movra::zuv::runtime {

constexpr std::size_t TARGET_INFO_SIZE = 512;
constexpr std::size_t REPORT_DATA_SIZE = 64;
constexpr std::size_t REPORT_SIZE = 432;
constexpr std::size_t REPORT_BODY_SIZE = 384;
constexpr std::size_t MEASUREMENT_SIZE = 32;

// Asks the platform for the 432-byte report of this enclave for the target named by the 512 bytes
// of targetInfo, with the 64 bytes of reportData. False, and report left as it was, when a pointer
// is null, the runtime has not started, or the platform refuses (target information whose reserved
// bytes are not zero). The three buffers may lie anywhere and may overlap.
bool createReport(const std::uint8_t* targetInfo, const std::uint8_t* reportData, std::uint8_t* report) noexcept;

// Writes the 512-byte target information that names this enclave itself. False when targetInfo is
// null or the runtime has not started.
bool selfTargetInfo(std::uint8_t* targetInfo) noexcept;

} // namespace movra::zuv::runtime
