/*
 * Assembles a quote as raw bytes from public fields that tests may set freely. The order in
 * build() follows the dependencies: the key bytes and authentication data feed the QE report, the
 * finished report is signed by pckKey, and header plus body are signed by attestationKey. Lengths
 * are taken from the data actually written, overrides included.
 */
#include "testpki/QuoteBuilder.h"

#include <openssl/sha.h>

#include <algorithm>

namespace movra::zuv::testpki {

namespace {

void appendU16(Bytes& out, uint16_t value)
{
    // Low byte first: 0x0102 is written as 02 01.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendU32(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

template <typename Range>
void append(Bytes& out, const Range& bytes)
{
    out.insert(out.end(), std::begin(bytes), std::end(bytes));
}

} // namespace

Bytes sha256(std::span<const uint8_t> data)
{
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

Bytes serializeHeader(const kivo::QuoteHeader& header)
{
    Bytes out;
    // Fields are written one by one, so struct padding and host byte order cannot affect the
    // layout.
    appendU16(out, header.version);
    appendU16(out, header.attestationKeyType);
    appendU32(out, header.reserved);
    appendU16(out, header.qeSvn);
    appendU16(out, header.pceSvn);
    append(out, header.qeVendorId);
    append(out, header.userData);
    return out;
}

QuoteBuilder::QuoteBuilder() : attestationKey(KeyPair::generate()), pckKey(KeyPair::generate())
{
    header.version = kivo::quote_layout::SUPPORTED_VERSION;
    header.attestationKeyType = 2;
}

QuoteBuilder& QuoteBuilder::withCertificationData(std::string_view pemChain)
{
    certData.assign(pemChain.begin(), pemChain.end());
    return *this;
}

QuoteBuilder& QuoteBuilder::withPckKey(const KeyPair& key)
{
    pckKey = key;
    return *this;
}

Bytes QuoteBuilder::build() const
{
    const Bytes keyBytes = attestationKeyOverride.value_or(attestationKey.publicKeyRaw());

    // The digest goes into a copy, so build() leaves qeReport as the caller set it.
    kivo::EnclaveReportBody boundQeReport = qeReport;
    if (bindQeReportData) {
        Bytes bound = keyBytes;
        append(bound, qeAuthData);
        const Bytes digest = sha256(bound);
        // Only the 32 digest bytes are overwritten; whatever else reportData holds is kept.
        std::copy(digest.begin(), digest.end(), boundQeReport.reportData.begin());
    }
    // Serialized after binding, because these same bytes are both signed and embedded.
    const auto qeReportBytes = boundQeReport.toBytes();

    Bytes signedData = serializeHeader(header);
    append(signedData, body.toBytes());

    Bytes signatureData;
    // The argument of value_or is evaluated even when an override is set, so the signature is
    // computed regardless.
    append(signatureData, quoteSignatureOverride.value_or(attestationKey.signRaw(signedData)));
    append(signatureData, keyBytes);
    append(signatureData, qeReportBytes);
    append(signatureData, qeReportSignatureOverride.value_or(pckKey.signRaw(qeReportBytes)));
    // A 16-bit length: qeAuthData must not exceed 65535 bytes for the field to match.
    appendU16(signatureData, static_cast<uint16_t>(qeAuthData.size()));
    append(signatureData, qeAuthData);
    appendU16(signatureData, certDataType);
    appendU32(signatureData, static_cast<uint32_t>(certData.size()));
    append(signatureData, certData);

    Bytes quote = signedData;
    // The length sits after the signed bytes and is not covered by the quote signature.
    appendU32(quote, static_cast<uint32_t>(signatureData.size()));
    append(quote, signatureData);
    return quote;
}

} // namespace movra::zuv::testpki
