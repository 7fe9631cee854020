#include "attestationlibrary/quote/Quote.h"

#include <algorithm>

namespace movra::zuv::kivo {

namespace {

using namespace quote_layout;

uint16_t readU16(std::span<const uint8_t> bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t readU32(std::span<const uint8_t> bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

void writeU16(std::span<uint8_t> bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void writeU32(std::span<uint8_t> bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

template <size_t N>
void copyOut(std::span<const uint8_t> bytes, size_t offset, std::array<uint8_t, N>& target)
{
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, target.begin());
}

template <size_t N>
void copyIn(std::span<uint8_t> bytes, size_t offset, const std::array<uint8_t, N>& source)
{
    std::copy(source.begin(), source.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

QuoteHeader parseHeader(std::span<const uint8_t> bytes)
{
    QuoteHeader header;
    header.version = readU16(bytes, 0);
    header.attestationKeyType = readU16(bytes, 2);
    header.reserved = readU32(bytes, 4);
    header.qeSvn = readU16(bytes, 8);
    header.pceSvn = readU16(bytes, 10);
    copyOut(bytes, 12, header.qeVendorId);
    copyOut(bytes, 28, header.userData);
    return header;
}

// Reads the signature data with a cursor. A fixed-size field is taken only when it fits; the two
// length-prefixed blocks are taken whole or not at all. Returns false unless the cursor ends
// exactly at the end of the input.
bool parseSignatureData(std::span<const uint8_t> bytes, QuoteSignatureData& out)
{
    size_t cursor = 0;
    const auto remaining = [&] { return bytes.size() - cursor; };
    const auto takeArray = [&](auto& target) {
        if (remaining() >= target.size()) {
            copyOut(bytes, cursor, target);
            cursor += target.size();
        }
    };

    takeArray(out.ecdsaSignature);
    takeArray(out.attestationKey);
    if (remaining() >= REPORT_BODY_SIZE) {
        out.qeReport.parse(bytes.subspan(cursor, REPORT_BODY_SIZE));
        cursor += REPORT_BODY_SIZE;
    }
    takeArray(out.qeReportSignature);

    if (remaining() >= 2) {
        const uint16_t authSize = readU16(bytes, cursor);
        if (remaining() >= 2 + static_cast<size_t>(authSize)) {
            out.qeAuthData.parsedDataSize = authSize;
            const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(cursor + 2);
            out.qeAuthData.data.assign(start, start + authSize);
            cursor += 2 + static_cast<size_t>(authSize);
        }
    }

    if (remaining() >= 6) {
        const uint32_t certSize = readU32(bytes, cursor + 2);
        // remaining() - 6 cannot underflow here, so the comparison cannot overflow.
        if (remaining() - 6 >= certSize) {
            out.qeCertData.type = readU16(bytes, cursor);
            out.qeCertData.parsedDataSize = certSize;
            const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(cursor + 6);
            out.qeCertData.data.assign(start, start + static_cast<std::ptrdiff_t>(certSize));
            cursor += 6 + static_cast<size_t>(certSize);
        }
    }

    return cursor == bytes.size();
}

} // namespace

bool EnclaveReportBody::parse(std::span<const uint8_t> bytes)
{
    if (bytes.size() != REPORT_BODY_SIZE) {
        return false;
    }
    copyOut(bytes, 0, cpuSvn);
    miscSelect = readU32(bytes, 16);
    copyOut(bytes, 20, reserved1);
    copyOut(bytes, 48, attributes);
    copyOut(bytes, 64, mrEnclave);
    copyOut(bytes, 96, reserved2);
    copyOut(bytes, 128, mrSigner);
    copyOut(bytes, 160, reserved3);
    isvProdId = readU16(bytes, 256);
    isvSvn = readU16(bytes, 258);
    copyOut(bytes, 260, reserved4);
    copyOut(bytes, 320, reportData);
    return true;
}

std::array<uint8_t, REPORT_BODY_SIZE> EnclaveReportBody::toBytes() const
{
    std::array<uint8_t, REPORT_BODY_SIZE> bytes{};
    copyIn(bytes, 0, cpuSvn);
    writeU32(bytes, 16, miscSelect);
    copyIn(bytes, 20, reserved1);
    copyIn(bytes, 48, attributes);
    copyIn(bytes, 64, mrEnclave);
    copyIn(bytes, 96, reserved2);
    copyIn(bytes, 128, mrSigner);
    copyIn(bytes, 160, reserved3);
    writeU16(bytes, 256, isvProdId);
    writeU16(bytes, 258, isvSvn);
    copyIn(bytes, 260, reserved4);
    copyIn(bytes, 320, reportData);
    return bytes;
}

bool Quote::parse(std::span<const uint8_t> bytes)
{
    if (bytes.size() < MINIMUM_QUOTE_SIZE) {
        return false;
    }
    const QuoteHeader header = parseHeader(bytes.first(HEADER_SIZE));
    EnclaveReportBody body;
    body.parse(bytes.subspan(HEADER_SIZE, REPORT_BODY_SIZE));

    const uint32_t signatureDataSize = readU32(bytes, SIGNATURE_DATA_LENGTH_OFFSET);
    if (signatureDataSize != bytes.size() - SIGNATURE_DATA_OFFSET) {
        return false;
    }
    QuoteSignatureData signatureData;
    if (!parseSignatureData(bytes.subspan(SIGNATURE_DATA_OFFSET), signatureData)) {
        return false;
    }

    header_ = header;
    body_ = body;
    signatureDataSize_ = signatureDataSize;
    signatureData_ = std::move(signatureData);
    signedData_.assign(bytes.begin(), bytes.begin() + SIGNED_DATA_SIZE);
    return true;
}

} // namespace movra::zuv::kivo
