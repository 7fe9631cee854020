/*
 * Checks that a verifier's report vouches for one particular verification result. The report data
 * is recomputed as a SHA-256 over the nonce, quote, check date, expiration status, verdict and
 * optional supplemental bytes, then compared with the field stored in the report. The report
 * itself goes to jarnVerifyReport with the target information of the request. The overload taking
 * a QuoteVerification unpacks it and ends in the same path.
 */
#include "zuv/host/VerifierReportCheck.hpp"

#include "opensslhelpers/OpensslTypes.h"

#include <openssl/evp.h>

#include <algorithm>

namespace movra::zuv::host {

namespace {

// Shifting an unsigned copy makes the byte order independent of the host: a uint32_t 0x01020304
// gives 04 03 02 01. A negative check date yields its two's complement bytes.
template <typename T>
std::array<uint8_t, sizeof(T)> littleEndian(T value) noexcept
{
    std::array<uint8_t, sizeof(T)> bytes{};
    auto bits = static_cast<uint64_t>(value);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(bits & 0xFFu);
        bits >>= 8;
    }
    return bytes;
}

bool addBytes(EVP_MD_CTX* context, std::span<const uint8_t> bytes) noexcept
{
    return EVP_DigestUpdate(context, bytes.data(), bytes.size()) == 1;
}

} // namespace

Result<ReportData> expectedReportData(const Nonce& nonce, std::span<const uint8_t> quote, int64_t checkDate,
                                      uint32_t expirationStatus, uint32_t verdict,
                                      const std::optional<SupplementalBytes>& supplemental) noexcept
{
    const openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
    // Starts zeroed because the digest fills 32 bytes; whatever follows them in the field stays
    // zero and counts in the comparison.
    ReportData data{};
    unsigned int digestSize = 0;
    // The order of the fields is part of the format, since swapping two of them changes the
    // digest. The chain stops at the first failing step.
    const bool digested =
        context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1 && addBytes(context.get(), nonce) &&
        addBytes(context.get(), quote) && addBytes(context.get(), littleEndian(checkDate)) &&
        addBytes(context.get(), littleEndian(expirationStatus)) && addBytes(context.get(), littleEndian(verdict)) &&
        (!supplemental || addBytes(context.get(), *supplemental)) &&
        EVP_DigestFinal_ex(context.get(), data.data(), &digestSize) == 1 && digestSize == 32;
    if (!digested) {
        return Error{ErrorKind::OutOfMemory, 0, "cannot compute SHA-256"};
    }
    return data;
}

Result<ReportCheck> checkVerifierReport(const Report& report, const ReportRequest& request,
                                        std::span<const uint8_t> quote, int64_t checkDate, uint32_t expirationStatus,
                                        uint32_t verdict, const std::optional<SupplementalBytes>& supplemental) noexcept
{
    const Result<ReportData> expected =
        expectedReportData(request.nonce, quote, checkDate, expirationStatus, verdict, supplemental);
    if (!expected.ok()) {
        return expected.error();
    }
    ReportCheck check;
    check.expected = expected.value();
    std::copy_n(report.begin() + REPORT_DATA_OFFSET, check.actual.size(), check.actual.begin());
    // A mismatch or a failed platform check is not an Error: both outcomes go into the result, so
    // a caller must look at these two fields as well as at ok().
    check.reportDataMatches = check.expected == check.actual;
    check.platformResult = jarnVerifyReport(report.data(), request.targetInfo.data());
    return check;
}

Result<ReportCheck> checkVerifierReport(const QuoteVerification& verification, const ReportRequest& request,
                                        std::span<const uint8_t> quote, int64_t checkDate) noexcept
{
    if (!verification.verifierReport) {
        return Error{ErrorKind::InvalidArgument, 0, "the verification holds no verifier report"};
    }
    std::optional<SupplementalBytes> supplemental;
    if (verification.supplemental) {
        supplemental = verification.supplemental->bytes;
    }
    return checkVerifierReport(*verification.verifierReport, request, quote, checkDate, verification.expirationStatus,
                               verification.verdict, supplemental);
}

} // namespace movra::zuv::host
