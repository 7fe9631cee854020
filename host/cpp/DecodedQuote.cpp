/*
 * Turns the raw bytes of a quote into a DecodedQuote by copying fixed-offset fields out of the
 * header and the report body. decodeQuote compares the length with MINIMUM_QUOTE_SIZE once, and
 * the two readers it calls depend on that, since they index the span without bounds checks. No
 * signature is checked and no value is judged here, so the result says only what the bytes claim.
 */
#include "zuv/host/DecodedQuote.hpp"

#include <algorithm>
#include <string>

namespace movra::zuv::host {

namespace {

// Offsets from the start of the quote. Header (48 bytes):
//   0 u16 version | 2 u16 attestationKeyType | 4 reserved[4] | 8 u16 qeSvn | 10 u16 pceSvn
//   12 qeVendorId[16] | 28 userData[20]
// Report body of the attested enclave (384 bytes at 48; offsets below relative to it):
//   0 cpuSvn[16] | 16 u32 miscSelect | 20 reserved[28] | 48 attributes[16] | 64 mrEnclave[32]
//   96 reserved[32] | 128 mrSigner[32] | 160 reserved[96] | 256 u16 isvProdId | 258 u16 isvSvn
//   260 reserved[60] | 320 reportData[64]
struct Field {
    // Counted from the start of the quote, so body fields add QUOTE_HEADER_SIZE: mrSigner lies at
    // 48 + 128 = 176.
    size_t offset;
    size_t size;
};
constexpr Field VERSION{0, 2};
constexpr Field ATTESTATION_KEY_TYPE{2, 2};
constexpr Field QE_SVN{8, 2};
constexpr Field PCE_SVN{10, 2};
constexpr Field QE_VENDOR_ID{12, 16};
constexpr Field USER_DATA{28, 20};
constexpr Field CPU_SVN{QUOTE_HEADER_SIZE + 0, 16};
constexpr Field MISC_SELECT{QUOTE_HEADER_SIZE + 16, 4};
constexpr Field ATTRIBUTES{QUOTE_HEADER_SIZE + 48, 16};
constexpr Field MR_ENCLAVE{QUOTE_HEADER_SIZE + 64, 32};
constexpr Field MR_SIGNER{QUOTE_HEADER_SIZE + 128, 32};
constexpr Field ISV_PROD_ID{QUOTE_HEADER_SIZE + 256, 2};
constexpr Field ISV_SVN{QUOTE_HEADER_SIZE + 258, 2};
constexpr Field REPORT_DATA{QUOTE_HEADER_SIZE + 320, 64};

template <Field F, typename T>
T littleEndianAt(std::span<const uint8_t> quote) noexcept
{
    // A field whose width differs from T fails to compile instead of being cut or widened
    // silently.
    static_assert(F.size == sizeof(T));
    uint64_t value = 0;
    // Goes from the last byte to the first, so the result does not depend on the host's byte order
    // or on alignment: bytes 34 12 give 0x12, then 0x1234.
    for (size_t i = F.size; i > 0; --i) {
        value = (value << 8) | quote[F.offset + i - 1];
    }
    return static_cast<T>(value);
}

template <Field F>
std::array<uint8_t, F.size> bytesAt(std::span<const uint8_t> quote) noexcept
{
    std::array<uint8_t, F.size> bytes{};
    // subspan does not check its range; the caller must have made sure that the field lies inside
    // the quote.
    const auto source = quote.subspan(F.offset, F.size);
    std::copy(source.begin(), source.end(), bytes.begin());
    return bytes;
}

} // namespace

Result<DecodedQuote> decodeQuote(std::span<const uint8_t> quote) noexcept
{
    // Longer quotes are accepted, and the bytes after the report body are not looked at.
    if (quote.size() < MINIMUM_QUOTE_SIZE) {
        // Building the message allocates, and an exception leaving a noexcept function would end
        // the process, so a failure here becomes an error with an empty message.
        try {
            return Error{ErrorKind::InvalidArgument, 0,
                         "a quote has at least " + std::to_string(MINIMUM_QUOTE_SIZE) + " bytes, this one " +
                             std::to_string(quote.size())};
        } catch (...) {
            return Error{ErrorKind::OutOfMemory, 0, {}};
        }
    }
    DecodedQuote decoded;
    decoded.header.version = littleEndianAt<VERSION, uint16_t>(quote);
    decoded.header.attestationKeyType = littleEndianAt<ATTESTATION_KEY_TYPE, uint16_t>(quote);
    decoded.header.qeSvn = littleEndianAt<QE_SVN, uint16_t>(quote);
    decoded.header.pceSvn = littleEndianAt<PCE_SVN, uint16_t>(quote);
    decoded.header.qeVendorId = bytesAt<QE_VENDOR_ID>(quote);
    decoded.header.userData = bytesAt<USER_DATA>(quote);
    decoded.body.cpuSvn = bytesAt<CPU_SVN>(quote);
    decoded.body.miscSelect = littleEndianAt<MISC_SELECT, uint32_t>(quote);
    decoded.body.attributes = bytesAt<ATTRIBUTES>(quote);
    decoded.body.mrEnclave = bytesAt<MR_ENCLAVE>(quote);
    decoded.body.mrSigner = bytesAt<MR_SIGNER>(quote);
    decoded.body.isvProdId = littleEndianAt<ISV_PROD_ID, uint16_t>(quote);
    decoded.body.isvSvn = littleEndianAt<ISV_SVN, uint16_t>(quote);
    decoded.body.reportData = bytesAt<REPORT_DATA>(quote);
    return decoded;
}

} // namespace movra::zuv::host
