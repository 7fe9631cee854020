#pragma once

#include "quoteformat/QuoteLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace movra::zuv::kivo {

using Bytes = std::vector<uint8_t>;

// The version-3 quote's layout (offsets, sizes, the framing of the two length-prefixed blocks), as
// the host's quote readers see it too. The record types below take their array sizes from it.
namespace quote_layout = quoteformat;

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
