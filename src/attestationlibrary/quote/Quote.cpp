#include "attestationlibrary/quote/Quote.h"

#include <algorithm>
#include <concepts>
#include <optional>

namespace movra::zuv::kivo {

namespace {

using namespace quote_layout;

// Field readers and writers: integers little-endian, byte arrays as they stand. The record types take
// their array sizes from the layout, and the integer widths are checked against it below.
template <std::unsigned_integral T>
void readField(std::span<const uint8_t> bytes, FieldSpan field, T& target)
{
    target = readLittleEndian<T>(bytes, field.offset);
}

// The count copied is N, from the type of the target; field.size is not consulted. That lets
// takeArray below pass a FieldSpan made up on the spot from its cursor.
template <size_t N>
void readField(std::span<const uint8_t> bytes, FieldSpan field, std::array<uint8_t, N>& target)
{
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(field.offset), N, target.begin());
}

// The inverse of readLittleEndian: the cast keeps only the lowest byte of each shifted value, so
// 0x1234 is written as 0x34 0x12.
template <std::unsigned_integral T>
void writeField(std::span<uint8_t> bytes, FieldSpan field, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[field.offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

template <size_t N>
void writeField(std::span<uint8_t> bytes, FieldSpan field, const std::array<uint8_t, N>& source)
{
    std::copy(source.begin(), source.end(), bytes.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

// The integer helpers use sizeof(T) and ignore field.size. If a member were wider than its field,
// a read would take in bytes of the next field and a write would overwrite them; these checks turn
// such a mismatch into a build error.
static_assert(sizeof(QuoteHeader::version) == HEADER.version.size);
static_assert(sizeof(QuoteHeader::attestationKeyType) == HEADER.attestationKeyType.size);
static_assert(sizeof(QuoteHeader::reserved) == HEADER.reserved.size);
static_assert(sizeof(QuoteHeader::qeSvn) == HEADER.qeSvn.size);
static_assert(sizeof(QuoteHeader::pceSvn) == HEADER.pceSvn.size);
static_assert(sizeof(EnclaveReportBody::miscSelect) == REPORT_BODY.miscSelect.size);
static_assert(sizeof(EnclaveReportBody::isvProdId) == REPORT_BODY.isvProdId.size);
static_assert(sizeof(EnclaveReportBody::isvSvn) == REPORT_BODY.isvSvn.size);
static_assert(sizeof(QeAuthenticationData::parsedDataSize) == QE_AUTH_DATA.length.size);
static_assert(sizeof(QeCertificationData::type) == QE_CERT_DATA.type.size);
static_assert(sizeof(QeCertificationData::parsedDataSize) == QE_CERT_DATA.length.size);
// No record member is read straight from this field; Quote::parse reads it as a uint32_t, so that
// type is checked instead.
static_assert(sizeof(uint32_t) == QUOTE.signatureDataLength.size);

// Calls visit(field, member) for every field of a report body: the one place that pairs the layout
// with the members, for both directions.
template <typename Body, typename Visit>
void forEachReportBodyField(Body& body, Visit visit)
{
    // Body is deduced as const when toBytes calls this and as mutable when parse does. A field
    // missing from this list would keep its old value in parse and come out as zeros in toBytes.
    visit(REPORT_BODY.cpuSvn, body.cpuSvn);
    visit(REPORT_BODY.miscSelect, body.miscSelect);
    visit(REPORT_BODY.reserved1, body.reserved1);
    visit(REPORT_BODY.attributes, body.attributes);
    visit(REPORT_BODY.mrEnclave, body.mrEnclave);
    visit(REPORT_BODY.reserved2, body.reserved2);
    visit(REPORT_BODY.mrSigner, body.mrSigner);
    visit(REPORT_BODY.reserved3, body.reserved3);
    visit(REPORT_BODY.isvProdId, body.isvProdId);
    visit(REPORT_BODY.isvSvn, body.isvSvn);
    visit(REPORT_BODY.reserved4, body.reserved4);
    visit(REPORT_BODY.reportData, body.reportData);
}

// Expects a span that starts at the header and holds all 48 bytes. The version is stored without
// being judged.
QuoteHeader parseHeader(std::span<const uint8_t> bytes)
{
    QuoteHeader header;
    readField(bytes, HEADER.version, header.version);
    readField(bytes, HEADER.attestationKeyType, header.attestationKeyType);
    readField(bytes, HEADER.reserved, header.reserved);
    readField(bytes, HEADER.qeSvn, header.qeSvn);
    readField(bytes, HEADER.pceSvn, header.pceSvn);
    readField(bytes, HEADER.qeVendorId, header.qeVendorId);
    readField(bytes, HEADER.userData, header.userData);
    return header;
}

// The signature data of a quote whose framing was read: the fixed fields at their offsets (a framed
// quote holds them all) and copies of the two length-prefixed blocks that the framing found.
QuoteSignatureData parseSignatureData(std::span<const uint8_t> bytes, const QuoteFraming& framing)
{
    QuoteSignatureData out;
    readField(bytes, QUOTE.ecdsaSignature, out.ecdsaSignature);
    readField(bytes, QUOTE.attestationKey, out.attestationKey);
    out.qeReport.parse(bytes.subspan(QUOTE.qeReport.offset, QUOTE.qeReport.size));
    readField(bytes, QUOTE.qeReportSignature, out.qeReportSignature);
    if (framing.qeAuthData) {
        out.qeAuthData.parsedDataSize = framing.qeAuthData->length;
        out.qeAuthData.data.assign(framing.qeAuthData->data.begin(), framing.qeAuthData->data.end());
    }
    if (framing.qeCertData) {
        out.qeCertData.type = framing.qeCertData->type;
        out.qeCertData.parsedDataSize = framing.qeCertData->length;
        out.qeCertData.data.assign(framing.qeCertData->data.begin(), framing.qeCertData->data.end());
    }
    return out;
}

} // namespace

bool EnclaveReportBody::parse(std::span<const uint8_t> bytes)
{
    // This is the only bounds check for the field reads below, whose offsets reach up to byte 383.
    if (bytes.size() != REPORT_BODY_SIZE) {
        return false;
    }
    forEachReportBodyField(*this, [&](FieldSpan field, auto& member) { readField(bytes, field, member); });
    return true;
}

std::array<uint8_t, REPORT_BODY_SIZE> EnclaveReportBody::toBytes() const
{
    std::array<uint8_t, REPORT_BODY_SIZE> bytes{};
    forEachReportBodyField(*this, [&](FieldSpan field, const auto& member) { writeField(bytes, field, member); });
    return bytes;
}

// Reads a quote laid out as quoteformat/QuoteLayout.h gives it:
//   0 [48] header | 48 [384] body | 432 u32 signature data length | 436 [64] ecdsaSignature
//   500 [64] attestationKey | 564 [384] qeReport | 948 [64] qeReportSignature
//   1012 u16 N | 1014 [N] QE authentication data | 1014+N u16 type | 1016+N u32 M | 1020+N [M] data
// The lengths and the two blocks come from the framing reader; the fixed fields, which every framed
// quote holds, are read at their offsets.
bool Quote::parse(std::span<const uint8_t> bytes)
{
    const std::optional<QuoteFraming> framing = readQuoteFraming(bytes);
    if (!framing) {
        return false;
    }
    const QuoteHeader header = parseHeader(bytes.subspan(QUOTE.header.offset, QUOTE.header.size));
    EnclaveReportBody body;
    body.parse(bytes.subspan(QUOTE.body.offset, QUOTE.body.size));
    QuoteSignatureData signatureData = parseSignatureData(bytes, *framing);

    header_ = header;
    body_ = body;
    signatureDataSize_ = framing->signatureDataLength;
    signatureData_ = std::move(signatureData);
    signedData_.assign(bytes.begin(), bytes.begin() + SIGNED_DATA_SIZE);
    return true;
}

} // namespace movra::zuv::kivo
