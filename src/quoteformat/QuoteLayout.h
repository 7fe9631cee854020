// The version-3 quote's byte layout and the reader of its framing, in the one place that the
// library's quote parser and the host's quote readers share. It includes nothing of this project,
// so that any layer may use it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

namespace movra::zuv::quoteformat {

// Where a field of a record sits: its offset from the start of the record and its size.
struct FieldSpan {
    size_t offset;
    size_t size;
    constexpr size_t end() const { return offset + size; }
};

// A field of a record that sits inside an outer record, as a span of the outer record.
constexpr FieldSpan within(FieldSpan record, FieldSpan field)
{
    return {record.offset + field.offset, field.size};
}

// All integers are little-endian; N is the QE authentication data length, M the certification data
// length.
//
//   Quote (1020 + N + M bytes)
//     0       [48]   header
//     48      [384]  body: the attested enclave's report body
//     432     u32    signature data length, equal to the total length - 436
//     436     [64]   ecdsaSignature: r||s by the attestation key over bytes 0..431
//     500     [64]   attestationKey: X||Y
//     564     [384]  qeReport: the quoting enclave's report body
//     948     [64]   qeReportSignature: r||s over the 384 bytes of qeReport
//     1012    u16    QE authentication data length N
//     1014    [N]    QE authentication data
//     1014+N  u16    certification data type (5: PEM PCK certificate chain)
//     1016+N  u32    certification data length M
//     1020+N  [M]    certification data
//
//   Quote header (48 bytes)
//     0 u16 version | 2 u16 attestationKeyType | 4 u32 reserved | 8 u16 qeSvn | 10 u16 pceSvn
//     12 [16] qeVendorId | 28 [20] userData
//
//   Enclave report body (384 bytes)
//     0 [16] cpuSvn | 16 u32 miscSelect | 20 [28] reserved | 48 [16] attributes | 64 [32] mrEnclave
//     96 [32] reserved | 128 [32] mrSigner | 160 [96] reserved | 256 u16 isvProdId | 258 u16 isvSvn
//     260 [60] reserved | 320 [64] reportData
struct QuoteFields {
    FieldSpan header{0, 48};
    FieldSpan body{48, 384};
    FieldSpan signatureDataLength{432, 4};
    FieldSpan ecdsaSignature{436, 64};
    FieldSpan attestationKey{500, 64};
    FieldSpan qeReport{564, 384};
    FieldSpan qeReportSignature{948, 64};
    FieldSpan qeAuthDataLength{1012, 2};
};

// The two length-prefixed blocks at the end, offsets relative to the start of each block.
struct QeAuthDataFields {
    FieldSpan length{0, 2};
    size_t dataOffset = 2;
};
struct QeCertDataFields {
    FieldSpan type{0, 2};
    FieldSpan length{2, 4};
    size_t dataOffset = 6;
};

struct HeaderFields {
    FieldSpan version{0, 2};
    FieldSpan attestationKeyType{2, 2};
    FieldSpan reserved{4, 4};
    FieldSpan qeSvn{8, 2};
    FieldSpan pceSvn{10, 2};
    FieldSpan qeVendorId{12, 16};
    FieldSpan userData{28, 20};
};

struct ReportBodyFields {
    FieldSpan cpuSvn{0, 16};
    FieldSpan miscSelect{16, 4};
    FieldSpan reserved1{20, 28};
    FieldSpan attributes{48, 16};
    FieldSpan mrEnclave{64, 32};
    FieldSpan reserved2{96, 32};
    FieldSpan mrSigner{128, 32};
    FieldSpan reserved3{160, 96};
    FieldSpan isvProdId{256, 2};
    FieldSpan isvSvn{258, 2};
    FieldSpan reserved4{260, 60};
    FieldSpan reportData{320, 64};
};

inline constexpr QuoteFields QUOTE{};
inline constexpr QeAuthDataFields QE_AUTH_DATA{};
inline constexpr QeCertDataFields QE_CERT_DATA{};
inline constexpr HeaderFields HEADER{};
inline constexpr ReportBodyFields REPORT_BODY{};

inline constexpr size_t HEADER_SIZE = QUOTE.header.size;
inline constexpr size_t REPORT_BODY_SIZE = QUOTE.body.size;
inline constexpr size_t SIGNED_DATA_SIZE = QUOTE.body.end(); // header and body: what ecdsaSignature covers
inline constexpr size_t SIGNATURE_DATA_LENGTH_OFFSET = QUOTE.signatureDataLength.offset;
inline constexpr size_t SIGNATURE_DATA_OFFSET = QUOTE.signatureDataLength.end();
inline constexpr size_t ECDSA_SIGNATURE_SIZE = QUOTE.ecdsaSignature.size;
inline constexpr size_t ATTESTATION_KEY_SIZE = QUOTE.attestationKey.size;
// Both length-prefixed blocks empty.
inline constexpr size_t MINIMUM_QUOTE_SIZE = QUOTE.qeAuthDataLength.end() + QE_CERT_DATA.dataOffset;
inline constexpr uint16_t SUPPORTED_VERSION = 3;
inline constexpr uint16_t QE_CERT_DATA_TYPE_PCK_CHAIN = 5;

// True when the fields follow one another without gap or overlap from offset 0 and fill `total`.
constexpr bool tiles(std::initializer_list<FieldSpan> fields, size_t total)
{
    size_t next = 0;
    for (const FieldSpan& field : fields) {
        if (field.offset != next) {
            return false;
        }
        next = field.end();
    }
    return next == total;
}

static_assert(tiles({QUOTE.header, QUOTE.body, QUOTE.signatureDataLength, QUOTE.ecdsaSignature, QUOTE.attestationKey,
                     QUOTE.qeReport, QUOTE.qeReportSignature, QUOTE.qeAuthDataLength},
                    QUOTE.qeAuthDataLength.end()));
static_assert(tiles({QE_AUTH_DATA.length}, QE_AUTH_DATA.dataOffset));
static_assert(tiles({QE_CERT_DATA.type, QE_CERT_DATA.length}, QE_CERT_DATA.dataOffset));
static_assert(tiles({HEADER.version, HEADER.attestationKeyType, HEADER.reserved, HEADER.qeSvn, HEADER.pceSvn,
                     HEADER.qeVendorId, HEADER.userData},
                    HEADER_SIZE));
static_assert(tiles({REPORT_BODY.cpuSvn, REPORT_BODY.miscSelect, REPORT_BODY.reserved1, REPORT_BODY.attributes,
                     REPORT_BODY.mrEnclave, REPORT_BODY.reserved2, REPORT_BODY.mrSigner, REPORT_BODY.reserved3,
                     REPORT_BODY.isvProdId, REPORT_BODY.isvSvn, REPORT_BODY.reserved4, REPORT_BODY.reportData},
                    REPORT_BODY_SIZE));
static_assert(QUOTE.qeReport.size == REPORT_BODY_SIZE);
static_assert(MINIMUM_QUOTE_SIZE == 1020);

// The unsigned integer of sizeof(T) bytes at offset, little-endian whatever the host. The caller
// has made sure that offset + sizeof(T) <= bytes.size().
template <std::unsigned_integral T>
constexpr T readLittleEndian(std::span<const uint8_t> bytes, size_t offset) noexcept
{
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value = static_cast<T>(value | (static_cast<T>(bytes[offset + i]) << (8 * i)));
    }
    return value;
}

// The QE authentication data block as the framing found it: its length field and a view of its
// bytes within the quote.
struct QeAuthDataBlock {
    uint16_t length = 0;
    std::span<const uint8_t> data;
};

// The certification data block as the framing found it: its type, its length field and a view of
// its bytes within the quote.
struct QeCertDataBlock {
    uint16_t type = 0;
    uint32_t length = 0;
    std::span<const uint8_t> data;
};

// How a quote's bytes divide after the fixed fields, every view within the quote's bytes.
struct QuoteFraming {
    // The u32 at SIGNATURE_DATA_LENGTH_OFFSET, equal to the number of bytes after it.
    uint32_t signatureDataLength = 0;
    // Absent when its length field promised more bytes than remain: the certification data was then
    // read from the position of that length field.
    std::optional<QeAuthDataBlock> qeAuthData;
    // Absent when the QE authentication data ends the quote.
    std::optional<QeCertDataBlock> qeCertData;
};

// Reads the framing of a quote of any version: the signature data length and the two
// length-prefixed blocks that follow the fixed fields. Every read is checked against the end of
// the input and no sum can overflow. nullopt unless all of these hold:
//   - the quote has at least MINIMUM_QUOTE_SIZE bytes, so every fixed field is present;
//   - the signature data length equals the number of bytes after it;
//   - a cursor at the QE authentication data length field, which takes each block whole or not at
//     all (a block is taken when its length fits in what remains, otherwise the cursor stays on
//     it), ends exactly at the end of the input.
constexpr std::optional<QuoteFraming> readQuoteFraming(std::span<const uint8_t> quote) noexcept
{
    if (quote.size() < MINIMUM_QUOTE_SIZE) {
        return std::nullopt;
    }
    QuoteFraming framing;
    framing.signatureDataLength = readLittleEndian<uint32_t>(quote, QUOTE.signatureDataLength.offset);
    if (framing.signatureDataLength != quote.size() - SIGNATURE_DATA_OFFSET) {
        return std::nullopt;
    }

    size_t cursor = QUOTE.qeAuthDataLength.offset;
    const auto remaining = [&] { return quote.size() - cursor; };
    if (remaining() >= QE_AUTH_DATA.dataOffset) {
        const auto length = readLittleEndian<uint16_t>(quote, cursor + QE_AUTH_DATA.length.offset);
        if (remaining() - QE_AUTH_DATA.dataOffset >= length) {
            framing.qeAuthData = QeAuthDataBlock{length, quote.subspan(cursor + QE_AUTH_DATA.dataOffset, length)};
            cursor += QE_AUTH_DATA.dataOffset + length;
        }
    }
    if (remaining() >= QE_CERT_DATA.dataOffset) {
        const auto length = readLittleEndian<uint32_t>(quote, cursor + QE_CERT_DATA.length.offset);
        if (remaining() - QE_CERT_DATA.dataOffset >= length) {
            framing.qeCertData = QeCertDataBlock{readLittleEndian<uint16_t>(quote, cursor + QE_CERT_DATA.type.offset),
                                                 length, quote.subspan(cursor + QE_CERT_DATA.dataOffset, length)};
            cursor += QE_CERT_DATA.dataOffset + length;
        }
    }
    if (cursor != quote.size()) {
        return std::nullopt;
    }
    return framing;
}

} // namespace movra::zuv::quoteformat
