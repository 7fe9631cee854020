#include "zuv/host/DecodedQuote.hpp"

#include "quoteformat/QuoteLayout.h"

#include <algorithm>
#include <concepts>
#include <string>

namespace movra::zuv::host {

namespace {

namespace layout = quoteformat;

static_assert(QUOTE_HEADER_SIZE == layout::HEADER_SIZE);
static_assert(REPORT_BODY_SIZE == layout::REPORT_BODY_SIZE);
static_assert(MINIMUM_QUOTE_SIZE == layout::MINIMUM_QUOTE_SIZE);

// A header field and a field of the attested enclave's report body, as spans of the quote.
constexpr layout::FieldSpan inHeader(layout::FieldSpan field)
{
    return layout::within(layout::QUOTE.header, field);
}
constexpr layout::FieldSpan inBody(layout::FieldSpan field)
{
    return layout::within(layout::QUOTE.body, field);
}

// Both read within the first MINIMUM_QUOTE_SIZE bytes, which the caller has checked are there;
// the widths of the host's fields are checked against the layout as they are read.
template <layout::FieldSpan F, std::unsigned_integral T>
void readField(std::span<const uint8_t> quote, T& target) noexcept
{
    static_assert(F.size == sizeof(T) && F.end() <= layout::MINIMUM_QUOTE_SIZE);
    target = layout::readLittleEndian<T>(quote, F.offset);
}

template <layout::FieldSpan F, size_t N>
void readField(std::span<const uint8_t> quote, std::array<uint8_t, N>& target) noexcept
{
    static_assert(F.size == N && F.end() <= layout::MINIMUM_QUOTE_SIZE);
    const auto source = quote.subspan(F.offset, F.size);
    std::copy(source.begin(), source.end(), target.begin());
}

} // namespace

// Reads the header and the attested enclave's report body, at the offsets of the quote's layout
// (quoteformat/QuoteLayout.h, which gives the whole quote):
//   Quote header (48 bytes at 0)
//     0 u16 version | 2 u16 attestationKeyType | 4 u32 reserved | 8 u16 qeSvn | 10 u16 pceSvn
//     12 [16] qeVendorId | 28 [20] userData
//   Report body of the attested enclave (384 bytes at 48; offsets relative to it)
//     0 [16] cpuSvn | 16 u32 miscSelect | 20 [28] reserved | 48 [16] attributes | 64 [32] mrEnclave
//     96 [32] reserved | 128 [32] mrSigner | 160 [96] reserved | 256 u16 isvProdId | 258 u16 isvSvn
//     260 [60] reserved | 320 [64] reportData
Result<DecodedQuote> decodeQuote(std::span<const uint8_t> quote) noexcept
{
    if (quote.size() < MINIMUM_QUOTE_SIZE) {
        try {
            return Error{ErrorKind::InvalidArgument, 0,
                         "a quote has at least " + std::to_string(MINIMUM_QUOTE_SIZE) + " bytes, this one " +
                             std::to_string(quote.size())};
        } catch (...) {
            return Error{ErrorKind::OutOfMemory, 0, {}};
        }
    }
    DecodedQuote decoded;
    QuoteHeader& header = decoded.header;
    readField<inHeader(layout::HEADER.version)>(quote, header.version);
    readField<inHeader(layout::HEADER.attestationKeyType)>(quote, header.attestationKeyType);
    readField<inHeader(layout::HEADER.qeSvn)>(quote, header.qeSvn);
    readField<inHeader(layout::HEADER.pceSvn)>(quote, header.pceSvn);
    readField<inHeader(layout::HEADER.qeVendorId)>(quote, header.qeVendorId);
    readField<inHeader(layout::HEADER.userData)>(quote, header.userData);
    EnclaveReportBody& body = decoded.body;
    readField<inBody(layout::REPORT_BODY.cpuSvn)>(quote, body.cpuSvn);
    readField<inBody(layout::REPORT_BODY.miscSelect)>(quote, body.miscSelect);
    readField<inBody(layout::REPORT_BODY.attributes)>(quote, body.attributes);
    readField<inBody(layout::REPORT_BODY.mrEnclave)>(quote, body.mrEnclave);
    readField<inBody(layout::REPORT_BODY.mrSigner)>(quote, body.mrSigner);
    readField<inBody(layout::REPORT_BODY.isvProdId)>(quote, body.isvProdId);
    readField<inBody(layout::REPORT_BODY.isvSvn)>(quote, body.isvSvn);
    readField<inBody(layout::REPORT_BODY.reportData)>(quote, body.reportData);
    return decoded;
}

} // namespace movra::zuv::host
