#include "attestationparsers/x509/CertificateDecoding.h"

#include "attestationparsers/VerifyCallCache.h"
#include "attestationparsers/x509/CriticalExtensions.h"
#include "attestationparsers/x509/OpensslReaders.h"
#include "attestationparsers/x509/RequiredExtensions.h"
#include "attestationparsers/x509/SerialNumber.h"
#include "der/DerReader.h"
#include "der/StrictPem.h"
#include "opensslhelpers/OpensslTypes.h"
#include "opensslhelpers/PemPassphrase.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace movra::zuv::tolm::parser::x509 {

namespace openssl = movra::zuv::openssl;

namespace {

constexpr uint8_t TAG_VERSION = 0xA0;    // [0] EXPLICIT
constexpr uint8_t TAG_EXTENSIONS = 0xA3; // [3] EXPLICIT

// version [0] EXPLICIT INTEGER 2 (v3)
constexpr std::array<uint8_t, 3> VERSION_3 = {0x02, 0x01, 0x02};
// AlgorithmIdentifier { id-ecPublicKey (1.2.840.10045.2.1), prime256v1 (1.2.840.10045.3.1.7) }
constexpr std::array<uint8_t, 21> EC_P256_KEY_ALGORITHM = {0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                                           0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A,
                                                           0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
// An uncompressed P-256 point: 0x04 || X || Y.
constexpr size_t P256_POINT_SIZE = 65;
constexpr uint8_t UNCOMPRESSED_POINT = 0x04;

// The DER of the first certificate block, read as the full decoder reads it, when its label is
// CERTIFICATE: the usual layout by our own reader, any other through the full decoder's PEM layer
// (on the same memory BIO). Both read the text only up to a NUL, as the full decoder's BIO_puts does.
std::optional<std::vector<uint8_t>> readCertificateBlock(const std::string& pem)
{
    if (std::optional<std::vector<uint8_t>> der = readStrictPemBlock(pem.c_str(), PEM_STRING_X509)) {
        return der;
    }
    const openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        return std::nullopt;
    }
    BIO_puts(bio.get(), pem.c_str());
    unsigned char* data = nullptr;
    long length = 0;
    char* label = nullptr;
    const int read =
        PEM_bytes_read_bio(&data, &length, &label, PEM_STRING_X509, bio.get(), openssl::refusePemPassphrase, nullptr);
    const openssl::OpensslBytesPtr dataOwner(data);
    const openssl::OpensslStringPtr labelOwner(label);
    if (read != 1 || data == nullptr || length <= 0 || label == nullptr || std::string_view(label) != PEM_STRING_X509) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(data, data + length);
}

// CertificateSerialNumber ::= INTEGER, here non-negative, in DER's shortest form.
std::optional<SerialNumber> readSerial(std::span<const uint8_t> content)
{
    std::optional<SerialNumber> serial = SerialNumber::fromDerContent(content);
    if (!serial || serial->isNegative()) {
        return std::nullopt;
    }
    return serial;
}

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING },
// here a P-256 key: the point without unused bits.
std::optional<std::vector<uint8_t>> readPublicKey(std::span<const uint8_t> content)
{
    const std::optional<DerElement> algorithm = takeDerElement(content, der_tag::SEQUENCE);
    const std::optional<DerElement> key = takeDerElement(content, der_tag::BIT_STRING);
    if (!algorithm || !std::ranges::equal(algorithm->whole, EC_P256_KEY_ALGORITHM) || !key || !content.empty() ||
        key->content.size() != 1 + P256_POINT_SIZE || key->content[0] != 0 || key->content[1] != UNCOMPRESSED_POINT) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(key->content.begin() + 1, key->content.end());
}

// signatureValue BIT STRING without unused bits, holding a DER ECDSA-Sig-Value.
std::optional<Signature> readSignature(const DerElement& bits)
{
    if (bits.content.size() < 2 || bits.content[0] != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> der(bits.content.begin() + 1, bits.content.end());
    std::optional<EcdsaSignatureParts> parts = decodeEcdsaSignature(der);
    if (!parts) {
        return std::nullopt;
    }
    return Signature(std::move(der), std::move(parts->r), std::move(parts->s));
}

// A name as a verify call's cache keeps it, under the digest of its DER.
struct DecodedName {
    DistinguishedName name;
};

// Name ::= SEQUENCE OF RelativeDistinguishedName, read by OpenSSL's name decoder (which keeps the
// encoding as it is, so whatever it accepts is written back unchanged in the to-be-signed bytes).
// One call reads the same few names again and again (the root's subject is its own issuer and the
// issuer of each certificate it signs), so with a cache each is read once. A read that left
// anything on the error queue is not kept, so a name read again leaves what a first read leaves.
std::optional<DistinguishedName> readName(const DerElement& name, VerifyCallCache* cache)
{
    const std::optional<VerifyCallCache::Digest> digest =
        cache != nullptr ? cache->digestOf({name.whole}) : std::nullopt;
    if (digest) {
        if (const DecodedName* kept = cache->find<DecodedName>(*digest)) {
            return kept->name;
        }
    }
    const unsigned long lastError = ERR_peek_last_error();
    const openssl::X509NamePtr decoded = decodeWholeElement<openssl::X509NamePtr>(name.whole, d2i_X509_NAME);
    if (!decoded) {
        return std::nullopt;
    }
    DistinguishedName read(*decoded);
    if (digest && ERR_peek_last_error() == lastError) {
        cache->keep(*digest, DecodedName{read}, name.whole.size());
    }
    return read;
}

// Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
std::optional<int64_t> readTime(std::span<const uint8_t>& list)
{
    const std::optional<DerElement> time = takeDerTime(list);
    if (!time) {
        return std::nullopt;
    }
    const openssl::Asn1TimePtr decoded = decodeWholeElement<openssl::Asn1TimePtr>(time->whole, d2i_ASN1_TIME);
    if (!decoded) {
        return std::nullopt;
    }
    return asn1TimeToEpochSeconds(*decoded);
}

// Validity ::= SEQUENCE { notBefore Time, notAfter Time }
std::optional<Validity> readValidity(std::span<const uint8_t> content)
{
    const std::optional<int64_t> notBefore = readTime(content);
    if (!notBefore) {
        return std::nullopt;
    }
    const std::optional<int64_t> notAfter = readTime(content);
    if (!notAfter || !content.empty()) {
        return std::nullopt;
    }
    return Validity(*notBefore, *notAfter);
}

// An extension in DER (strictExtensionIdentifier), read by OpenSSL's extension decoder and the
// full decoder's extension reader; the critical flag is noted as the full decoder notes it.
std::optional<Extension> readExtension(const DerElement& extension, CriticalExtensionCheck& critical)
{
    if (!strictExtensionIdentifier(extension)) {
        return std::nullopt;
    }
    const openssl::X509ExtensionPtr decoded =
        decodeWholeElement<openssl::X509ExtensionPtr>(extension.whole, d2i_X509_EXTENSION);
    if (!decoded) {
        return std::nullopt;
    }
    std::optional<ExtensionFields> read = readExtensionFields(*decoded);
    if (!read) {
        return std::nullopt;
    }
    Extension result(read->nid, std::move(read->name), std::move(read->value), std::move(read->encodedValue),
                     read->critical);
    critical.note(result);
    return result;
}

// extensions [3] EXPLICIT SEQUENCE SIZE (1..MAX) OF Extension, with every required extension and
// none marked critical that is not processed (the full decoder refuses those).
std::optional<std::vector<Extension>> readExtensions(std::span<const uint8_t> content)
{
    const std::optional<DerElement> list = takeDerElement(content, der_tag::SEQUENCE);
    if (!list || !content.empty()) {
        return std::nullopt;
    }
    std::vector<Extension> extensions;
    CriticalExtensionCheck critical;
    for (std::span<const uint8_t> rest = list->content; !rest.empty();) {
        const std::optional<DerElement> element = takeDerElement(rest, der_tag::SEQUENCE);
        if (!element) {
            return std::nullopt;
        }
        std::optional<Extension> extension = readExtension(*element, critical);
        if (!extension) {
            return std::nullopt;
        }
        extensions.push_back(std::move(*extension));
    }
    if (critical.refusal() || !missingRequiredExtensions(extensions).empty()) {
        return std::nullopt;
    }
    return extensions;
}

// The elements of a TBSCertificate of the profile, each one checked for its tag only.
struct TbsElements {
    DerElement serial;
    DerElement issuer;
    DerElement validity;
    DerElement subject;
    DerElement publicKeyInfo;
    DerElement extensions;
};

// TBSCertificate ::= SEQUENCE { version [0] EXPLICIT Version, serialNumber INTEGER,
//     signature AlgorithmIdentifier, issuer Name, validity Validity, subject Name,
//     subjectPublicKeyInfo SubjectPublicKeyInfo, extensions [3] EXPLICIT Extensions }
// (no unique identifiers, nothing after the extensions).
std::optional<TbsElements> splitTbs(std::span<const uint8_t> content)
{
    const std::optional<DerElement> version = takeDerElement(content, TAG_VERSION);
    if (!version || !std::ranges::equal(version->content, VERSION_3)) {
        return std::nullopt;
    }
    const std::optional<DerElement> serial = takeDerElement(content, der_tag::INTEGER);
    const std::optional<DerElement> signature = serial ? takeDerElement(content, der_tag::SEQUENCE) : std::nullopt;
    if (!signature || !std::ranges::equal(signature->whole, ECDSA_WITH_SHA256_ALGORITHM)) {
        return std::nullopt;
    }
    const std::optional<DerElement> issuer = takeDerElement(content, der_tag::SEQUENCE);
    const std::optional<DerElement> validity = issuer ? takeDerElement(content, der_tag::SEQUENCE) : std::nullopt;
    const std::optional<DerElement> subject = validity ? takeDerElement(content, der_tag::SEQUENCE) : std::nullopt;
    const std::optional<DerElement> publicKeyInfo = subject ? takeDerElement(content, der_tag::SEQUENCE) : std::nullopt;
    const std::optional<DerElement> extensions = publicKeyInfo ? takeDerElement(content, TAG_EXTENSIONS) : std::nullopt;
    if (!extensions || !content.empty()) {
        return std::nullopt;
    }
    return TbsElements{*serial, *issuer, *validity, *subject, *publicKeyInfo, *extensions};
}

} // namespace

// Certificate ::= SEQUENCE { tbsCertificate TBSCertificate, signatureAlgorithm AlgorithmIdentifier,
//                            signatureValue BIT STRING }
// filling the fields in the order the full decoder fills them, so that its field readers leave the
// same things on the error queue.
std::optional<Certificate> decodeCertificateFast(const std::string& pem)
{
    return decodeCertificateFast(pem, nullptr);
}

std::optional<Certificate> decodeCertificateFast(const std::string& pem, VerifyCallCache* cache)
{
    ERR_clear_error();
    const std::optional<std::vector<uint8_t>> block = readCertificateBlock(pem);
    if (!block) {
        return std::nullopt;
    }
    const std::span<const uint8_t> der(*block);
    const std::optional<SignedDerElements> signedCertificate = splitEcdsaSha256Signed(der);
    if (!signedCertificate) {
        return std::nullopt;
    }
    const DerElement* const tbs = &signedCertificate->toBeSigned;
    const DerElement* const signatureBits = &signedCertificate->signatureValue;
    const std::optional<TbsElements> elements = splitTbs(tbs->content);
    if (!elements) {
        return std::nullopt;
    }

    std::optional<std::vector<uint8_t>> publicKey = readPublicKey(elements->publicKeyInfo.content);
    std::optional<SerialNumber> serial = publicKey ? readSerial(elements->serial.content) : std::nullopt;
    std::optional<Signature> signature = serial ? readSignature(*signatureBits) : std::nullopt;
    if (!signature) {
        return std::nullopt;
    }
    std::optional<DistinguishedName> subject = readName(elements->subject, cache);
    std::optional<DistinguishedName> issuer = subject ? readName(elements->issuer, cache) : std::nullopt;
    const std::optional<Validity> validity = issuer ? readValidity(elements->validity.content) : std::nullopt;
    std::optional<std::vector<Extension>> extensions =
        validity ? readExtensions(elements->extensions.content) : std::nullopt;
    if (!extensions) {
        return std::nullopt;
    }

    Certificate certificate;
    certificate.version_ = 3;
    certificate.subject_ = std::move(*subject);
    certificate.issuer_ = std::move(*issuer);
    certificate.validity_ = *validity;
    certificate.extensions_ = std::move(*extensions);
    certificate.signature_ = std::move(*signature);
    certificate.serial_ = std::move(*serial);
    certificate.pubKey_ = std::move(*publicKey);
    certificate.info_.assign(tbs->whole.begin(), tbs->whole.end());
    certificate.pem_ = pem;
    return certificate;
}

Certificate decodeCertificateFull(const std::string& pem)
{
    Certificate certificate;
    certificate.pem_ = pem;
    certificate.decodeFull(pem);
    return certificate;
}

} // namespace movra::zuv::tolm::parser::x509
