#pragma once

#include "attestationlibrary/quote/Quote.h"
#include "testpki/KeyPair.h"

#include <optional>
#include <string_view>

namespace movra::zuv::testpki {

// Builds version-3 quotes. By default: version 3, key type 2, a fresh attestation key, the QE report
// data bound to that key and the QE authentication data, the QE report signed by the PCK key, the
// quote signed by the attestation key, certification data of type 5. Every field can be set, and
// build() gives the raw bytes so that tests can break them further.
class QuoteBuilder {
public:
    QuoteBuilder();

    kivo::QuoteHeader header;
    kivo::EnclaveReportBody body;
    kivo::EnclaveReportBody qeReport;
    Bytes qeAuthData;
    uint16_t certDataType = kivo::quote_layout::QE_CERT_DATA_TYPE_PCK_CHAIN;
    Bytes certData;
    KeyPair attestationKey;
    // Signs the QE report; a fresh key unless set (normally the PCK certificate's key).
    KeyPair pckKey;
    // When true, build() writes SHA-256(attestation key || QE auth data) into the QE report data.
    bool bindQeReportData = true;
    // When set, used instead of the computed signatures.
    std::optional<Bytes> quoteSignatureOverride;
    std::optional<Bytes> qeReportSignatureOverride;
    // When set, written instead of the attestation key's public bytes.
    std::optional<Bytes> attestationKeyOverride;

    QuoteBuilder& withCertificationData(std::string_view pemChain);
    QuoteBuilder& withPckKey(const KeyPair& key);

    // The quote bytes: header, body, signature data length, signature data.
    Bytes build() const;
};

// SHA-256 of the given bytes.
Bytes sha256(std::span<const uint8_t> data);

// The 48 header bytes as the quote lays them out.
Bytes serializeHeader(const kivo::QuoteHeader& header);

} // namespace movra::zuv::testpki
