#include "zuv/host/QuoteCertificationData.hpp"

#include "quoteformat/QuoteLayout.h"

#include <algorithm>

namespace movra::zuv::host {

namespace layout = quoteformat;

static_assert(PCK_CHAIN_CERTIFICATION_DATA == layout::QE_CERT_DATA_TYPE_PCK_CHAIN);

// The certification data that the quote's framing reader finds, the reader the library's quote
// parser uses (quoteformat/QuoteLayout.h):
//   432 u32 signature data length (the quote's length - 436) | 436 ecdsaSignature[64]
//   500 attestationKey[64] | 564 qeReport[384] | 948 qeReportSignature[64]
//   1012 u16 QE authentication data length N | 1014 [N] QE authentication data
//   1014+N u16 certification data type | 1016+N u32 certification data length M | 1020+N [M] data
// A quote whose QE authentication data ends it has no certification data block; the parser then
// leaves type and data empty, and so does this reader (type 0, an empty view at the quote's end).
std::optional<QuoteCertificationData> findCertificationData(std::span<const uint8_t> quote) noexcept
{
    const auto framing = layout::readQuoteFraming(quote);
    if (!framing ||
        layout::readLittleEndian<uint16_t>(quote, layout::HEADER.version.offset) != layout::SUPPORTED_VERSION) {
        return std::nullopt;
    }
    if (!framing->qeCertData) {
        return QuoteCertificationData{0, quote.last(0)};
    }
    return QuoteCertificationData{framing->qeCertData->type, framing->qeCertData->data};
}

std::string_view pckChainText(std::span<const uint8_t> certificationData) noexcept
{
    const auto nul = std::ranges::find(certificationData, uint8_t{0});
    return {reinterpret_cast<const char*>(certificationData.data()),
            static_cast<size_t>(nul - certificationData.begin())};
}

} // namespace movra::zuv::host
