#pragma once

#include "attestationparsers/SignedPartOf.h"
#include "attestationparsers/x509/DistinguishedName.h"
#include "attestationparsers/x509/Extension.h"
#include "attestationparsers/x509/SerialNumber.h"
#include "attestationparsers/x509/Signature.h"
#include "attestationparsers/x509/Validity.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::tolm::parser {
class VerifyCallCache;
} // namespace movra::zuv::tolm::parser

namespace movra::zuv::tolm::parser::x509 {

// An X.509 certificate decoded once from PEM text into owned values: no OpenSSL object outlives
// the parse. Every certificate of the system needs the authority key identifier, CRL distribution
// points, subject key identifier, key usage and basic constraints extensions, and may mark
// critical only the extensions that are processed (CriticalExtensions.h).
class Certificate {
public:
    // An empty certificate: version 0, empty names, times 0, no extensions, empty bytes and PEM.
    Certificate() = default;
    // Parses the first certificate block of the PEM text (text before it skipped, text after it
    // ignored). Throws FormatException or InvalidExtensionException.
    explicit Certificate(const std::string& pem);
    // The same, with a verify call's cache: a text decoded before in the call is copied from it
    // instead of decoded again, and a text that decodes is kept there. A null cache keeps nothing.
    Certificate(const std::string& pem, VerifyCallCache* cache);

    Certificate(const Certificate&) = default;
    Certificate(Certificate&&) = default;
    Certificate& operator=(const Certificate&) = default;
    Certificate& operator=(Certificate&&) = default;
    virtual ~Certificate() = default;

    // The certificate built by the PEM constructor, by value.
    static Certificate parse(const std::string& pem, VerifyCallCache* cache = nullptr);
    // The certificate built by the PEM constructor with the cache, shared: the very value the cache
    // keeps when it was decoded from the same PEM text, byte for byte, else a new one.
    static std::shared_ptr<const Certificate> shared(std::string_view pem, VerifyCallCache* cache);

    // Equal version, names, validity, signature, extensions (in order), serial, key and
    // to-be-signed bytes; the PEM text takes no part.
    virtual bool operator==(const Certificate& other) const;
    // The X.509 version counted from 1 (3 for a version 3 certificate).
    virtual int32_t getVersion() const;
    // The serial number's magnitude, unsigned big-endian, shortest form (empty for serial 0); the
    // sign is not in it: compare serials with getSerialValue().
    virtual const std::vector<uint8_t>& getSerialNumber() const;
    // The subject name.
    virtual const DistinguishedName& getSubject() const;
    // The issuer name.
    virtual const DistinguishedName& getIssuer() const;
    // notBefore and notAfter in epoch seconds.
    virtual const Validity& getValidity() const;
    // All extensions in certificate order, duplicates kept.
    virtual const std::vector<Extension>& getExtensions() const;
    // A copy of the PEM text given to the constructor, verbatim (all of it).
    virtual std::string getPem() const;
    // The same text, not copied; valid while the certificate is.
    const std::string& pemText() const noexcept { return pem_; }
    // The DER of the to-be-signed part (TBSCertificate): the bytes the signature covers.
    virtual const std::vector<uint8_t>& getInfo() const;
    // The certificate's signature.
    virtual const Signature& getSignature() const;
    // The content of the subjectPublicKey bit string (0x04 || X || Y for a P-256 key).
    virtual const std::vector<uint8_t>& getPubKey() const;
    // The serial number as an integer, sign included: what revocation compares.
    const SerialNumber& getSerialValue() const;
    // The to-be-signed part named by the SHA-256 digest of the PEM text it was decoded from, when it
    // was decoded or found with a cache kept across calls; otherwise nothing.
    std::optional<SignedPartOf> signedPartOf() const;

private:
    // The two decoders of CertificateDecoding.h fill the fields.
    friend std::optional<Certificate> decodeCertificateFast(const std::string& pem, VerifyCallCache* cache);
    friend Certificate decodeCertificateFull(const std::string& pem);

    // Decodes the PEM text into every field: the fast decoder when it takes the text, the full one
    // otherwise. Throws as the PEM constructor.
    void decode(const std::string& pem, VerifyCallCache* cache);
    // The full decoder: every field but pem_. Throws as the PEM constructor.
    void decodeFull(const std::string& pem);

    int32_t version_ = 0;
    DistinguishedName subject_;
    DistinguishedName issuer_;
    Validity validity_;
    std::vector<Extension> extensions_;
    Signature signature_;
    SerialNumber serial_;
    std::vector<uint8_t> pubKey_;
    std::vector<uint8_t> info_;
    std::string pem_;
    // The SHA-256 digest of the PEM text the fields were decoded from (see signedPartOf).
    std::optional<std::array<uint8_t, 32>> textDigest_;
};

} // namespace movra::zuv::tolm::parser::x509
