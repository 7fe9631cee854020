#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace movra::zuv::kivo {

using Bytes = std::vector<uint8_t>;

// Fixed sizes and offsets of the version-3 quote format.
namespace quote_layout {
constexpr size_t HEADER_SIZE = 48;
constexpr size_t REPORT_BODY_SIZE = 384;
constexpr size_t SIGNED_DATA_SIZE = HEADER_SIZE + REPORT_BODY_SIZE; // 432
constexpr size_t SIGNATURE_DATA_LENGTH_OFFSET = 432;
constexpr size_t SIGNATURE_DATA_OFFSET = 436;
constexpr size_t ECDSA_SIGNATURE_SIZE = 64;
constexpr size_t ATTESTATION_KEY_SIZE = 64;
constexpr size_t MINIMUM_QUOTE_SIZE = 1020;
constexpr uint16_t SUPPORTED_VERSION = 3;
constexpr uint16_t QE_CERT_DATA_TYPE_PCK_CHAIN = 5;
} // namespace quote_layout

// Quote header, quote offsets 0..47:
//   0 u16 version | 2 u16 attestationKeyType | 4 u32 reserved | 8 u16 qeSvn | 10 u16 pceSvn
//   12 [16] qeVendorId | 28 [20] userData
struct QuoteHeader {
    uint16_t version = 0;
    uint16_t attestationKeyType = 0;
    uint32_t reserved = 0;
    uint16_t qeSvn = 0;
    uint16_t pceSvn = 0;
    std::array<uint8_t, 16> qeVendorId{};
    std::array<uint8_t, 20> userData{};
};

// Enclave report body, 384 bytes (offsets relative to the body):
//   0 [16] cpuSvn | 16 u32 miscSelect | 20 [28] reserved | 48 [16] attributes | 64 [32] mrEnclave
//   96 [32] reserved | 128 [32] mrSigner | 160 [96] reserved | 256 u16 isvProdId | 258 u16 isvSvn
//   260 [60] reserved | 320 [64] reportData
struct EnclaveReportBody {
    std::array<uint8_t, 16> cpuSvn{};
    uint32_t miscSelect = 0;
    std::array<uint8_t, 28> reserved1{};
    std::array<uint8_t, 16> attributes{};
    std::array<uint8_t, 32> mrEnclave{};
    std::array<uint8_t, 32> reserved2{};
    std::array<uint8_t, 32> mrSigner{};
    std::array<uint8_t, 96> reserved3{};
    uint16_t isvProdId = 0;
    uint16_t isvSvn = 0;
    std::array<uint8_t, 60> reserved4{};
    std::array<uint8_t, 64> reportData{};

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

// Signature data, quote offsets 436.. :
//   436 [64] ecdsaSignature (r||s) | 500 [64] attestationKey (X||Y) | 564 [384] qeReport
//   948 [64] qeReportSignature | 1012 QE authentication data | then QE certification data
struct QuoteSignatureData {
    std::array<uint8_t, quote_layout::ECDSA_SIGNATURE_SIZE> ecdsaSignature{};
    std::array<uint8_t, quote_layout::ATTESTATION_KEY_SIZE> attestationKey{};
    EnclaveReportBody qeReport;
    std::array<uint8_t, quote_layout::ECDSA_SIGNATURE_SIZE> qeReportSignature{};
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
