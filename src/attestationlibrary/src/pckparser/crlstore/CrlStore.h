#pragma once

#include "attestationlibrary/src/pckparser/CrlRecords.h"
#include "attestationparsers/SignedPartOf.h"
#include "attestationparsers/x509/Certificate.h"
#include "opensslhelpers/OpensslTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::tolm::parser {
class VerifyCallCache;
} // namespace movra::zuv::tolm::parser

namespace movra::zuv::kivo::pckparser {

// One decoded CRL: plain copies of its issuer, validity, extensions, revoked entries, signature and
// CRL number, and what its signature check needs: the OpenSSL object, or, for a CRL that the fast
// decoder read (CrlFastDecoding.h), the signed bytes, with the OpenSSL object built from the kept
// text only when getCrl() is first called. Filled by one parse(); the getters are valid only after
// parse() returned true. A failed parse leaves the store as it was.
class CrlStore {
public:
    CrlStore() = default;
    CrlStore(const CrlStore&) = delete;
    CrlStore& operator=(const CrlStore&) = delete;
    virtual ~CrlStore() = default;

    // Decodes the first PEM CRL of the text. False on any decoding failure: no CRL, no nextUpdate,
    // no CRL Number, an unknown extension without data, ...
    bool parse(const std::string& pem) { return parse(pem, nullptr); }
    // The same with a verify call's cache: a text decoded before in the call is taken from it
    // (sharing the decoded record and the OpenSSL CRL) instead.
    virtual bool parse(const std::string& pem, tolm::parser::VerifyCallCache* cache);
    // The same for text that is not a string: a text found in the cache is not copied.
    bool parseText(std::string_view pem, tolm::parser::VerifyCallCache* cache);
    // True when the time is later than nextUpdate (thisUpdate is never compared).
    virtual bool isExpired(int64_t time) const;
    // The issuer name.
    virtual const CrlIssuer& getIssuer() const;
    // thisUpdate and nextUpdate.
    virtual const CrlValidity& getValidity() const;
    // The signature.
    virtual const CrlSignature& getSignature() const;
    // The extensions in CRL order.
    virtual const std::vector<CrlExtension>& getExtensions() const;
    // The revoked entries in CRL order.
    virtual const std::vector<RevokedEntry>& getRevokedList() const;
    // The CRL Number.
    virtual uint32_t getCrlNumber() const;
    // The decoded OpenSSL CRL; for a fast-decoded CRL decoded from the kept text on the first call
    // (once for all stores that share the record, from any thread). Calling it before a successful
    // parse() is a programming error that stops the program, and so is a kept text that OpenSSL
    // then cannot decode.
    virtual const X509_CRL& getCrl() const;

    // What the signature check of a fast-decoded CRL reads, from the store's own record.
    struct SignedCrl {
        // The TBSCertList's encoding as it was read.
        std::span<const uint8_t> signedPart;
        // The signature bit string's content (a DER ECDSA-Sig-Value when well formed).
        std::span<const uint8_t> signature;
        // The signed part named by the SHA-256 digest of the PEM text, when parse() was given a cache.
        std::optional<tolm::parser::SignedPartOf> source;
    };
    // The signed part and signature when parse() took the fast decoder, whose profile makes the
    // ECDSA-with-SHA-256 check of the signature over the signed part equivalent to X509_CRL_verify;
    // absent when OpenSSL's decoder read the CRL (check it through getCrl()) or nothing was parsed.
    virtual std::optional<SignedCrl> getSignedCrl() const;
    // True when some revoked serial is the same integer as the certificate's serial, sign included.
    virtual bool isRevoked(const tolm::parser::x509::Certificate& certificate) const;

private:
    struct Decoded;
    struct Kept;

    // Takes the record kept for exactly this text, if the cache has one.
    bool takeKept(std::string_view pem, tolm::parser::VerifyCallCache& cache);

    // Decodes the text into a new record; null on any decoding failure.
    static std::shared_ptr<const Decoded> decode(const std::string& pem);

    // Immutable once made, so stores that parsed the same text with one cache share it.
    std::shared_ptr<const Decoded> decoded_;
    // The SHA-256 digest of the text decoded_ was decoded from, when parse() computed it.
    std::optional<std::array<uint8_t, 32>> textDigest_;
};

} // namespace movra::zuv::kivo::pckparser
