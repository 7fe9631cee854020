/*
 * Binds a verification's inputs and results into a platform report by hashing them and using the
 * digest as report data. The arguments are checked first, then the hash is fed in a fixed order,
 * and the report is made only if every hash step succeeded. Cleanup follows on both outcomes.
 */
#include "enclave/trusted/VerifierReport.h"

#include "attestationlibrary/quote/Quote.h"
#include "enclave/trusted/EnclaveServices.h"

#include <array>
#include <span>

namespace movra::zuv::enclave {

namespace {

// The width of the type fixes the number of bytes hashed: eight for the date, four for the status
// and the verdict. A uint32_t of 1 gives 01 00 00 00.
template <typename Integer>
std::array<uint8_t, sizeof(Integer)> littleEndian(Integer value)
{
    std::array<uint8_t, sizeof(Integer)> bytes{};
    const auto bits = static_cast<std::make_unsigned_t<Integer>>(value);
    for (size_t i = 0; i < sizeof(Integer); ++i) {
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    return bytes;
}

} // namespace

EnclaveError createVerifierReport(const uint8_t* quote, uint32_t quoteSize, int64_t expirationCheckDate,
                                  const uint32_t* collateralExpirationStatus, const uint32_t* verdict,
                                  VerifierReportInfo* reportInfo, uint32_t supplementalDataSize,
                                  const uint8_t* supplementalData)
{
    // The supplemental pointer and size must be both present or both absent, and a check date of 0
    // is refused.
    if (quote == nullptr || quoteSize < kivo::quote_layout::MINIMUM_QUOTE_SIZE ||
        collateralExpirationStatus == nullptr || verdict == nullptr || reportInfo == nullptr ||
        expirationCheckDate == 0 || (supplementalData != nullptr) != (supplementalDataSize != 0)) {
        return JARN_ERR_INVALID_PARAMETER;
    }

    std::array<uint8_t, 64> reportData{};
    std::array<uint8_t, 32> digest{};
    Sha256Context context;
    const auto date = littleEndian(expirationCheckDate);
    const auto status = littleEndian(*collateralExpirationStatus);
    const auto verdictBytes = littleEndian(*verdict);
    // The order is part of the result: whoever recomputes the digest must feed the same bytes in
    // the same sequence. The chain stops at the first failing step.
    bool made = context.open() && context.add(reportInfo->nonce) && context.add({quote, quoteSize}) &&
                context.add(date) && context.add(status) && context.add(verdictBytes) &&
                (supplementalData == nullptr || context.add({supplementalData, supplementalDataSize})) &&
                context.finish(digest);
    if (made) {
        std::copy(digest.begin(), digest.end(), reportData.begin());
        made = createReport(std::span<const uint8_t, JARN_TARGET_INFO_SIZE>(reportInfo->targetInfo), reportData,
                            std::span<uint8_t, JARN_REPORT_SIZE>(reportInfo->verifierReport));
    }
    secureZero(reportData.data(), reportData.size());
    secureZero(digest.data(), digest.size());
    context.close();
    return made ? JARN_SUCCESS : JARN_ERR_REPORT_FAILED;
}

} // namespace movra::zuv::enclave
