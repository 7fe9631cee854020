#include "attestationparsers/x509/Certificate.h"

#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/VerifyCallCache.h"
#include "attestationparsers/x509/CertificateDecoding.h"
#include "attestationparsers/x509/CriticalExtensions.h"
#include "attestationparsers/x509/OpensslReaders.h"
#include "attestationparsers/x509/RequiredExtensions.h"
#include "opensslhelpers/OpensslError.h"
#include "opensslhelpers/OpensslTypes.h"
#include "opensslhelpers/PemPassphrase.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <optional>
#include <string_view>
#include <utility>

namespace movra::zuv::tolm::parser::x509 {

namespace openssl = movra::zuv::openssl;

namespace {

constexpr std::string_view END_LINE = "-----END CERTIFICATE-----";

// The text a certificate is kept under: a text that ends at its END line and the same text with
// one line feed after it decode alike (the PEM reader ends every line it reads with a line feed of
// its own), so both are kept under the text without that line feed. (A chain's pieces end at their
// END lines; a certificate file ends with a line feed.)
std::string_view keptText(std::string_view text)
{
    if (text.ends_with('\n') && text.substr(0, text.size() - 1).ends_with(END_LINE)) {
        text.remove_suffix(1);
    }
    return text;
}

[[noreturn]] void throwOpensslFormatError()
{
    throw FormatException(openssl::takeOldestErrorText());
}

int64_t readTime(const ASN1_TIME* time)
{
    if (time == nullptr) {
        throwOpensslFormatError();
    }
    const std::optional<int64_t> seconds = asn1TimeToEpochSeconds(*time);
    if (!seconds) {
        throwOpensslFormatError();
    }
    return *seconds;
}

DistinguishedName readName(const X509_NAME* name)
{
    if (name == nullptr) {
        throwOpensslFormatError();
    }
    return DistinguishedName(*name);
}

// Extensions ::= SEQUENCE SIZE (1..MAX) OF Extension
// Extension  ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE,
//                           extnValue OCTET STRING }
// A missing required extension is reported before a critical one that is not processed. The flag
// is read as OpenSSL reads it: any non-zero octet is TRUE, and an explicit FALSE is FALSE.
std::vector<Extension> readExtensions(const X509& certificate)
{
    const int count = X509_get_ext_count(&certificate);
    if (count < 0) {
        throwOpensslFormatError();
    }
    std::vector<Extension> extensions;
    extensions.reserve(static_cast<size_t>(count));
    CriticalExtensionCheck critical;
    for (int index = 0; index < count; ++index) {
        const X509_EXTENSION* extension = X509_get_ext(&certificate, index);
        if (extension == nullptr) {
            throw FormatException("Invalid Extension");
        }
        critical.note(extensions.emplace_back(*extension));
    }

    const std::string missing = missingRequiredExtensions(extensions);
    if (!missing.empty()) {
        throw InvalidExtensionException("Required Certificate extensions not found. Missing [" + missing + "]");
    }
    if (critical.refusal()) {
        throw InvalidExtensionException(*critical.refusal());
    }
    return extensions;
}

} // namespace

// Certificate ::= SEQUENCE { tbsCertificate TBSCertificate, signatureAlgorithm AlgorithmIdentifier,
//                            signatureValue BIT STRING }
// TBSCertificate ::= SEQUENCE { version [0] EXPLICIT Version DEFAULT v1, serialNumber INTEGER,
//     signature AlgorithmIdentifier, issuer Name, validity Validity, subject Name,
//     subjectPublicKeyInfo SubjectPublicKeyInfo, issuerUniqueID [1] IMPLICIT BIT STRING OPTIONAL,
//     subjectUniqueID [2] IMPLICIT BIT STRING OPTIONAL, extensions [3] EXPLICIT Extensions OPTIONAL }
// Validity ::= SEQUENCE { notBefore Time, notAfter Time }   Time ::= CHOICE { UTCTime, GeneralizedTime }
Certificate::Certificate(const std::string& pem) : Certificate(pem, nullptr) {}

// A certificate is found in the cache by its PEM text (without a final line feed after the END
// line). With a cache across calls, a certificate decoded anew takes the SHA-256 digest of that
// text, which names the checks of its signed part, and keeps it.
Certificate::Certificate(const std::string& pem, VerifyCallCache* cache) : pem_(pem)
{
    if (cache == nullptr) {
        decode(pem, cache);
        return;
    }
    const std::string_view text = keptText(pem);
    if (const Certificate* kept = cache->findByText<Certificate>(text)) {
        ERR_clear_error();
        *this = *kept;
        pem_ = pem;
        return;
    }
    decode(pem, cache);
    if (cache->acrossCalls() != nullptr) {
        textDigest_ = cache->digestOf(text);
        if (!textDigest_) {
            return;
        }
    }
    cache->keepByText<Certificate>(text, *this);
}

namespace {

// A certificate kept for a PEM text that differs from the text of the value kept for it only in
// a final line feed: the same value with the other text, so that the text need not be copied in
// again in every call.
struct WithOtherPem {
    std::shared_ptr<const Certificate> certificate;
};

} // namespace

std::shared_ptr<const Certificate> Certificate::shared(std::string_view pem, VerifyCallCache* cache)
{
    if (cache == nullptr) {
        return std::make_shared<const Certificate>(std::string(pem), cache);
    }
    const std::shared_ptr<const Certificate> kept = cache->findSharedByText<Certificate>(keptText(pem));
    if (!kept) {
        return std::make_shared<const Certificate>(std::string(pem), cache);
    }
    ERR_clear_error();
    if (kept->pem_ == pem) {
        return kept;
    }
    if (const WithOtherPem* other = cache->findByText<WithOtherPem>(pem)) {
        return other->certificate;
    }
    auto copy = std::make_shared<Certificate>(*kept);
    copy->pem_ = std::string(pem);
    std::shared_ptr<const Certificate> made = std::move(copy);
    cache->keepByText(pem, WithOtherPem{made});
    return made;
}

std::optional<SignedPartOf> Certificate::signedPartOf() const
{
    if (!textDigest_) {
        return std::nullopt;
    }
    return SignedPartOf{SignedPartOf::Part::CERTIFICATE_TBS, *textDigest_};
}

void Certificate::decode(const std::string& pem, VerifyCallCache* cache)
{
    if (std::optional<Certificate> decoded = decodeCertificateFast(pem, cache)) {
        *this = std::move(*decoded);
        return;
    }
    // The full decoder starts from the PEM text again, with an empty error queue.
    decodeFull(pem);
}

void Certificate::decodeFull(const std::string& pem)
{
    // Each message carries the reason of this parse, not a leftover of earlier work on this thread.
    ERR_clear_error();

    const openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (bio) {
        BIO_puts(bio.get(), pem.c_str());
    }
    const openssl::X509Ptr certificate(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, openssl::refusePemPassphrase, nullptr) : nullptr);
    if (!certificate) {
        throw FormatException("PEM_read_bio_X509 failed " + openssl::takeOldestErrorText());
    }

    const ASN1_BIT_STRING* publicKey = X509_get0_pubkey_bitstr(certificate.get());
    if (publicKey == nullptr) {
        throw FormatException("Certificate should not be NULL");
    }
    pubKey_ = asn1StringBytes(*publicKey);

    const int infoLength = i2d_re_X509_tbs(certificate.get(), nullptr);
    if (infoLength <= 0) {
        throwOpensslFormatError();
    }
    info_.resize(static_cast<size_t>(infoLength));
    unsigned char* infoCursor = info_.data();
    if (i2d_re_X509_tbs(certificate.get(), &infoCursor) != infoLength) {
        throwOpensslFormatError();
    }

    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(&signature, &algorithm, certificate.get());
    if (signature == nullptr || algorithm == nullptr) {
        throwOpensslFormatError();
    }
    if (ASN1_STRING_length(signature) <= 0) {
        throw FormatException("Signature should not be empty");
    }
    signature_ = Signature(*signature);

    version_ = static_cast<int32_t>(X509_get_version(certificate.get()) + 1);

    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate.get());
    if (serial != nullptr) {
        serial_ = SerialNumber::fromAsn1Integer(*serial);
    }

    subject_ = readName(X509_get_subject_name(certificate.get()));
    issuer_ = readName(X509_get_issuer_name(certificate.get()));

    const ASN1_TIME* notBefore = X509_get0_notBefore(certificate.get());
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate.get());
    if (notBefore == nullptr || notAfter == nullptr) {
        throwOpensslFormatError();
    }
    validity_ = Validity(readTime(notBefore), readTime(notAfter));

    extensions_ = readExtensions(*certificate);
}

Certificate Certificate::parse(const std::string& pem, VerifyCallCache* cache)
{
    return Certificate(pem, cache);
}

bool Certificate::operator==(const Certificate& other) const
{
    return version_ == other.version_ && subject_ == other.subject_ && issuer_ == other.issuer_ &&
           validity_ == other.validity_ && signature_ == other.signature_ && extensions_ == other.extensions_ &&
           serial_ == other.serial_ && pubKey_ == other.pubKey_ && info_ == other.info_;
}

int32_t Certificate::getVersion() const
{
    return version_;
}

const std::vector<uint8_t>& Certificate::getSerialNumber() const
{
    return serial_.getMagnitude();
}

const SerialNumber& Certificate::getSerialValue() const
{
    return serial_;
}

const DistinguishedName& Certificate::getSubject() const
{
    return subject_;
}

const DistinguishedName& Certificate::getIssuer() const
{
    return issuer_;
}

const Validity& Certificate::getValidity() const
{
    return validity_;
}

const std::vector<Extension>& Certificate::getExtensions() const
{
    return extensions_;
}

std::string Certificate::getPem() const
{
    return pem_;
}

const std::vector<uint8_t>& Certificate::getInfo() const
{
    return info_;
}

const Signature& Certificate::getSignature() const
{
    return signature_;
}

const std::vector<uint8_t>& Certificate::getPubKey() const
{
    return pubKey_;
}

} // namespace movra::zuv::tolm::parser::x509
