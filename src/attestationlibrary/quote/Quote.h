#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace movra::zuv::kivo {

using Bytes = std::vector<uint8_t>;

// Where a field of a fixed-size record sits: its offset from the start of the record and its size.
struct FieldSpan {
    size_t offset;
    size_t size;
    constexpr size_t end() const { return offset + size; }
};

// The version-3 quote format, in one table that the parser, the writer and the record types use.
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
namespace quote_layout {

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

constexpr size_t HEADER_SIZE = QUOTE.header.size;
constexpr size_t REPORT_BODY_SIZE = QUOTE.body.size;
constexpr size_t SIGNED_DATA_SIZE = QUOTE.body.end(); // header and body: what ecdsaSignature covers
constexpr size_t SIGNATURE_DATA_LENGTH_OFFSET = QUOTE.signatureDataLength.offset;
constexpr size_t SIGNATURE_DATA_OFFSET = QUOTE.signatureDataLength.end();
constexpr size_t ECDSA_SIGNATURE_SIZE = QUOTE.ecdsaSignature.size;
constexpr size_t ATTESTATION_KEY_SIZE = QUOTE.attestationKey.size;
// Both length-prefixed blocks empty.
constexpr size_t MINIMUM_QUOTE_SIZE = QUOTE.qeAuthDataLength.end() + QE_CERT_DATA.dataOffset;
constexpr uint16_t SUPPORTED_VERSION = 3;
constexpr uint16_t QE_CERT_DATA_TYPE_PCK_CHAIN = 5;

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

} // namespace quote_layout

// Quote header: the fields of quote_layout::HEADER.
struct QuoteHeader {
    uint16_t version = 0;
    uint16_t attestationKeyType = 0;
    uint32_t reserved = 0;
    uint16_t qeSvn = 0;
    uint16_t pceSvn = 0;
    std::array<uint8_t, quote_layout::HEADER.qeVendorId.size> qeVendorId{};
    std::array<uint8_t, quote_layout::HEADER.userData.size> userData{};
};

// Enclave report body: the fields of quote_layout::REPORT_BODY.
struct EnclaveReportBody {
    std::array<uint8_t, quote_layout::REPORT_BODY.cpuSvn.size> cpuSvn{};
    uint32_t miscSelect = 0;
    std::array<uint8_t, quote_layout::REPORT_BODY.reserved1.size> reserved1{};
    std::array<uint8_t, quote_layout::REPORT_BODY.attributes.size> attributes{};
    std::array<uint8_t, quote_layout::REPORT_BODY.mrEnclave.size> mrEnclave{};
    std::array<uint8_t, quote_layout::REPORT_BODY.reserved2.size> reserved2{};
    std::array<uint8_t, quote_layout::REPORT_BODY.mrSigner.size> mrSigner{};
    std::array<uint8_t, quote_layout::REPORT_BODY.reserved3.size> reserved3{};
    uint16_t isvProdId = 0;
    uint16_t isvSvn = 0;
    std::array<uint8_t, quote_layout::REPORT_BODY.reserved4.size> reserved4{};
    std::array<uint8_t, quote_layout::REPORT_BODY.reportData.size> reportData{};

    // True only for exactly 384 bytes, which then replace every field; on false nothing changes.
    bool parse(std::span<const uint8_t> bytes);
    // The 384 bytes of the body: the inverse of parse, integers little-endian.
    std::array<uint8_t, quote_layout::REPORT_BODY_SIZE> toBytes() const;
};

// QE authentication data: u16 length, then that many opaque bytes.
struct QeAuthenticationData {
    uint16_t parsedDataSize = 0;
    Bytes data;
};

// QE certification data: u16 type, u32 length, then that many bytes (type 5: PEM PCK chain).
struct QeCertificationData {
    uint16_t type = 0;
    uint32_t parsedDataSize = 0;
    Bytes data;
};

// Signature data: the quote from quote_layout::QUOTE.ecdsaSignature to the end.
struct QuoteSignatureData {
    std::array<uint8_t, quote_layout::QUOTE.ecdsaSignature.size> ecdsaSignature{};
    std::array<uint8_t, quote_layout::QUOTE.attestationKey.size> attestationKey{};
    EnclaveReportBody qeReport;
    std::array<uint8_t, quote_layout::QUOTE.qeReportSignature.size> qeReportSignature{};
    QeAuthenticationData qeAuthData;
    QeCertificationData qeCertData;
};

// A parsed quote, owning copies of all its fields. Default-constructed: every field zero, every
// vector empty. After a successful parse every length field equals the size of its vector.
class Quote {
public:
    // Parses a quote of any version (the entry points check the version). On false the record is
    // left exactly as it was; on true every field is replaced.
    bool parse(std::span<const uint8_t> bytes);

    // The header; valid after a successful parse().
    const QuoteHeader& getHeader() const { return header_; }
    // The attested enclave's report body.
    const EnclaveReportBody& getBody() const { return body_; }
    // The u32 signature data length at offset 432.
    uint32_t getSignatureDataSize() const { return signatureDataSize_; }
    // The signature data block (signature, key, QE report, QE auth and certification data).
    const QuoteSignatureData& getSignatureData() const { return signatureData_; }
    // The first 432 bytes of the quote (header and body): what ecdsaSignature covers.
    const Bytes& getSignedData() const { return signedData_; }

private:
    QuoteHeader header_;
    EnclaveReportBody body_;
    uint32_t signatureDataSize_ = 0;
    QuoteSignatureData signatureData_;
    Bytes signedData_;
};

} // namespace movra::zuv::kivo
