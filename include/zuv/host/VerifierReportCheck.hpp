// Checking a verifier report: its report data must be the digest of what was sent and received,
// and the platform must confirm the report for the target it names.
#pragma once

#include "zuv/JarnHost.h"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace movra::zuv::host {

using ReportData = std::array<uint8_t, JARN_REPORT_DATA_SIZE>;

// Offset of the report data in a report (inside its body).
inline constexpr size_t REPORT_DATA_OFFSET = 320;

// The report data a verify call must have placed in its report:
//   SHA-256(nonce || quote || check date i64 LE || expiration status u32 LE || verdict u32 LE
//           [|| supplemental record]) followed by 32 zero bytes.
// Error: OutOfMemory when the digest cannot be computed.
Result<ReportData> expectedReportData(const Nonce& nonce, std::span<const uint8_t> quote, int64_t checkDate,
                                      uint32_t expirationStatus, uint32_t verdict,
                                      const std::optional<SupplementalBytes>& supplemental) noexcept;

struct ReportCheck {
    ReportData expected{};                                     // recomputed report data
    ReportData actual{};                                       // the report's own report data
    bool reportDataMatches = false;                            // expected == actual
    int platformResult = JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC; // JarnHostResult of jarnVerifyReport

    // True when the report data matches and the platform confirms the report for the target.
    bool holds() const noexcept { return reportDataMatches && platformResult == JARN_HOST_SUCCESS; }
};

// Checks report against the request it answered and the outputs that came with it.
Result<ReportCheck> checkVerifierReport(const Report& report, const ReportRequest& request,
                                        std::span<const uint8_t> quote, int64_t checkDate, uint32_t expirationStatus,
                                        uint32_t verdict,
                                        const std::optional<SupplementalBytes>& supplemental) noexcept;

// The same for the report of a verification. Error: InvalidArgument when it holds no report.
Result<ReportCheck> checkVerifierReport(const QuoteVerification& verification, const ReportRequest& request,
                                        std::span<const uint8_t> quote, int64_t checkDate) noexcept;

} // namespace movra::zuv::host
