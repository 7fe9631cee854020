#include "zuv/host/QuoteCertificationData.hpp"

#include "zuv/host/DecodedQuote.hpp"

#include <algorithm>

namespace movra::zuv::host {

namespace {

// Offsets from the start of the quote, after its header and report body (432 bytes):
//   432 u32 signature data length (the quote's length - 436) | 436 ecdsaSignature[64]
//   500 attestationKey[64] | 564 qeReport[384] | 948 qeReportSignature[64]
//   1012 u16 QE authentication data length N | 1014 [N] QE authentication data
//   1014+N u16 certification data type | 1016+N u32 certification data length M | 1020+N [M] data
constexpr size_t SIGNATURE_DATA_LENGTH_OFFSET = QUOTE_HEADER_SIZE + REPORT_BODY_SIZE;
constexpr size_t SIGNATURE_DATA_OFFSET = SIGNATURE_DATA_LENGTH_OFFSET + 4;
constexpr size_t QE_AUTH_DATA_LENGTH_OFFSET = 1012;
constexpr uint16_t SUPPORTED_VERSION = 3;

uint32_t littleEndian(std::span<const uint8_t> bytes, size_t offset, size_t size) noexcept
{
    uint32_t value = 0;
    for (size_t i = size; i > 0; --i) {
        value = (value << 8) | bytes[offset + i - 1];
    }
    return value;
}

} // namespace

std::optional<QuoteCertificationData> findCertificationData(std::span<const uint8_t> quote) noexcept
{
    if (quote.size() < MINIMUM_QUOTE_SIZE || littleEndian(quote, 0, 2) != SUPPORTED_VERSION ||
        littleEndian(quote, SIGNATURE_DATA_LENGTH_OFFSET, 4) != quote.size() - SIGNATURE_DATA_OFFSET) {
        return std::nullopt;
    }
    const size_t authSize = littleEndian(quote, QE_AUTH_DATA_LENGTH_OFFSET, 2);
    const size_t typeOffset = QE_AUTH_DATA_LENGTH_OFFSET + 2 + authSize;
    // The quote holds at least the two length fields when its auth data is empty; both are read
    // only once they are known to fit.
    if (quote.size() < typeOffset + 6) {
        return std::nullopt;
    }
    const size_t certSize = littleEndian(quote, typeOffset + 2, 4);
    if (quote.size() - (typeOffset + 6) != certSize) {
        return std::nullopt;
    }
    return QuoteCertificationData{static_cast<uint16_t>(littleEndian(quote, typeOffset, 2)),
                                  quote.subspan(typeOffset + 6, certSize)};
}

std::string_view pckChainText(std::span<const uint8_t> certificationData) noexcept
{
    const auto nul = std::ranges::find(certificationData, uint8_t{0});
    return {reinterpret_cast<const char*>(certificationData.data()),
            static_cast<size_t>(nul - certificationData.begin())};
}

} // namespace movra::zuv::host
