/*
 * Converts the bytes of a quote into owned records, and a report body back into bytes. Offsets and
 * sizes come from quote_layout, and the small field readers and writers check no bounds, so each
 * caller has to prove the length first. Quote::parse checks the total size, reads the header and
 * body at fixed offsets, then passes everything after the length field to a cursor-based reader
 * for the variable tail. Results are gathered in locals and stored in the members only after every
 * check has passed.
 */
#include "attestationlibrary/quote/Quote.h"

#include <algorithm>
#include <concepts>

namespace movra::zuv::kivo {

namespace {

using namespace quote_layout;

// Builds the integer byte by byte, so the result depends neither on the host's byte order nor on
// the alignment of the input. The caller guarantees that offset + sizeof(T) lies within bytes.
template <std::unsigned_integral T>
T readLittleEndian(std::span<const uint8_t> bytes, size_t offset)
{
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // For uint16_t the shift and the OR are done in int, so the outer cast brings the result
        // back to T. Bytes 0x34 0x12 give 0x34 | 0x1200 = 0x1234.
        value = static_cast<T>(value | (static_cast<T>(bytes[offset + i]) << (8 * i)));
    }
    return value;
}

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

// Reads the signature data with a cursor. A fixed-size field is taken only when it fits; the two
// length-prefixed blocks are taken whole or not at all. Returns false unless the cursor ends
// exactly at the end of the input.
bool parseSignatureData(std::span<const uint8_t> bytes, QuoteSignatureData& out)
{
    size_t cursor = 0;
    // Every advance of the cursor follows a check that the bytes are there, so cursor never passes
    // bytes.size() and this subtraction cannot wrap.
    const auto remaining = [&] { return bytes.size() - cursor; };
    // A field that does not fit keeps its zeros and leaves the cursor where it is. Quote::parse
    // passes at least 1020 - 436 = 584 bytes, which is 64 + 64 + 384 + 64 for the fixed fields
    // plus 2 + 6 for the block prefixes, so from there the fixed fields fit.
    const auto takeArray = [&](auto& target) {
        if (remaining() >= target.size()) {
            readField(bytes, FieldSpan{cursor, target.size()}, target);
            cursor += target.size();
        }
    };

    takeArray(out.ecdsaSignature);
    takeArray(out.attestationKey);
    if (remaining() >= QUOTE.qeReport.size) {
        // The result needs no check, because the subspan has exactly the size that
        // EnclaveReportBody::parse demands.
        out.qeReport.parse(bytes.subspan(cursor, QUOTE.qeReport.size));
        cursor += QUOTE.qeReport.size;
    }
    takeArray(out.qeReportSignature);

    if (remaining() >= QE_AUTH_DATA.dataOffset) {
        const auto authSize = readLittleEndian<uint16_t>(bytes, cursor + QE_AUTH_DATA.length.offset);
        // A u16 length is at most 65535, so the widened sum is at most 65537 and cannot overflow.
        if (remaining() >= QE_AUTH_DATA.dataOffset + static_cast<size_t>(authSize)) {
            out.qeAuthData.parsedDataSize = authSize;
            const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(cursor + QE_AUTH_DATA.dataOffset);
            out.qeAuthData.data.assign(start, start + authSize);
            cursor += QE_AUTH_DATA.dataOffset + static_cast<size_t>(authSize);
        }
    }

    if (remaining() >= QE_CERT_DATA.dataOffset) {
        const auto certSize = readLittleEndian<uint32_t>(bytes, cursor + QE_CERT_DATA.length.offset);
        // remaining() - dataOffset cannot underflow here, so the comparison cannot overflow.
        if (remaining() - QE_CERT_DATA.dataOffset >= certSize) {
            out.qeCertData.type = readLittleEndian<uint16_t>(bytes, cursor + QE_CERT_DATA.type.offset);
            out.qeCertData.parsedDataSize = certSize;
            const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(cursor + QE_CERT_DATA.dataOffset);
            out.qeCertData.data.assign(start, start + static_cast<std::ptrdiff_t>(certSize));
            cursor += QE_CERT_DATA.dataOffset + static_cast<size_t>(certSize);
        }
    }

    // Bytes left over are refused too: with both blocks empty the cursor stops at 584, so an input
    // of 585 bytes gives false.
    return cursor == bytes.size();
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

bool Quote::parse(std::span<const uint8_t> bytes)
{
    // Guarantees that the fixed offsets used below exist and that the subtraction of
    // SIGNATURE_DATA_OFFSET cannot wrap.
    if (bytes.size() < MINIMUM_QUOTE_SIZE) {
        return false;
    }
    const QuoteHeader header = parseHeader(bytes.subspan(QUOTE.header.offset, QUOTE.header.size));
    EnclaveReportBody body;
    body.parse(bytes.subspan(QUOTE.body.offset, QUOTE.body.size));

    const auto signatureDataSize = readLittleEndian<uint32_t>(bytes, QUOTE.signatureDataLength.offset);
    // The declared length has to account for every remaining byte. With 10 bytes of authentication
    // data and 100 of certification data the quote has 1130 bytes, and the field must hold 1130 -
    // 436 = 694.
    if (signatureDataSize != bytes.size() - SIGNATURE_DATA_OFFSET) {
        return false;
    }
    QuoteSignatureData signatureData;
    if (!parseSignatureData(bytes.subspan(SIGNATURE_DATA_OFFSET), signatureData)) {
        return false;
    }

    // No check can return false from here on, so a refused quote never replaces part of an earlier
    // one.
    header_ = header;
    body_ = body;
    signatureDataSize_ = signatureDataSize;
    signatureData_ = std::move(signatureData);
    // A copy of bytes 0..431, taken from the input rather than rebuilt from the parsed fields; it
    // stops just before the length field.
    signedData_.assign(bytes.begin(), bytes.begin() + SIGNED_DATA_SIZE);
    return true;
}

} // namespace movra::zuv::kivo
