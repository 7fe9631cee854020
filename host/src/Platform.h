// The simulated platform: the per-process platform secret, and the making and checking of reports.
//
// Report (432 bytes): 0 [384] report body | 384 [32] key ID | 416 [16] MAC
// Report body (384 bytes, integers little-endian):
//   0 [16] cpuSvn | 16 u32 miscSelect | 20 [28] reserved | 48 [16] attributes | 64 [32] mrEnclave
//   96 [32] reserved | 128 [32] mrSigner | 160 [96] reserved | 256 u16 isvProdId | 258 u16 isvSvn
//   260 [60] reserved | 320 [64] reportData
// Target information (512 bytes): 0 [32] measurement of the target | 32 [480] reserved, all zero
//
// The key ID is 32 random bytes drawn for each report. The report key for a target is
//   HMAC-SHA-256(platform secret, "ZUV simulated report key" || target measurement || key ID)
// and the MAC is the first 16 bytes of HMAC-SHA-256(report key, body || key ID). The platform
// secret is 32 random bytes made once per process and never leaves this file.
#pragma once

#include "runtime/RuntimeAbi.h"

#include <array>
#include <cstdint>

namespace movra::zuv::host {

// What the platform knows of an enclave: the measurement it took at load, the identity the image
// declared at start.
struct EnclaveIdentity {
    std::array<std::uint8_t, 32> mrEnclave{};
    ZuvImageIdentity declared{};
};

// True when the reserved bytes 32..511 of the target information are all zero.
bool targetInfoAcceptable(const std::uint8_t* targetInfo) noexcept;

// Writes the 432-byte report of enclave for the target, with the 64 bytes of report data. False,
// with report untouched, when the target information is refused or the platform fails.
bool makeReport(const EnclaveIdentity& enclave, const std::uint8_t* targetInfo, const std::uint8_t* reportData,
                std::uint8_t* report) noexcept;

// 0 when report was made by this platform for the target; otherwise a JarnHostResult error.
int verifyReport(const std::uint8_t* report, const std::uint8_t* targetInfo) noexcept;

} // namespace movra::zuv::host
