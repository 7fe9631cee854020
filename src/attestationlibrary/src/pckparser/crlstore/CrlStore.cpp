#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"

#include "attestationlibrary/src/pckparser/CrlDecoding.h"
#include "attestationlibrary/src/pckparser/CrlFastDecoding.h"
#include "attestationparsers/VerifyCallCache.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace movra::zuv::kivo::pckparser {

struct CrlStore::Decoded {
    CrlFields fields;
    // True when the fast decoder read the text: fields.signedPart holds the signed bytes, pem the
    // text, and crl is null until getCrl() first asks for it.
    bool fast = false;
    std::string pem;
    // Set once, by parse() or by the first getCrl() of any store that shares the record.
    mutable std::once_flag crlDecoded;
    mutable openssl::X509CrlPtr crl;
};

namespace {

// What the getters of a store that never parsed read: empty values and no OpenSSL CRL.
template <typename Record>
const Record& emptyRecord()
{
    static const Record empty{};
    return empty;
}

} // namespace

// A PCK CRL lists hundreds of revoked serials; the stores that read the same text share one
// decoded record instead of copying it. It is found by its text and kept with the SHA-256 digest of
// the text, taken once when it is decoded, which names the check of its signed part.
struct CrlStore::Kept {
    std::shared_ptr<const Decoded> decoded;
    tolm::parser::VerifyCallCache::Digest textDigest;
};

bool CrlStore::takeKept(std::string_view pem, tolm::parser::VerifyCallCache& cache)
{
    const Kept* kept = cache.findByText<Kept>(pem);
    if (kept == nullptr) {
        return false;
    }
    decoded_ = kept->decoded;
    textDigest_ = kept->textDigest;
    return true;
}

bool CrlStore::parseText(std::string_view pem, tolm::parser::VerifyCallCache* cache)
{
    if (cache != nullptr && takeKept(pem, *cache)) {
        return true;
    }
    return parse(std::string(pem), cache);
}

bool CrlStore::parse(const std::string& pem, tolm::parser::VerifyCallCache* cache)
{
    if (cache != nullptr && takeKept(pem, *cache)) {
        return true;
    }
    std::shared_ptr<const Decoded> decoded = decode(pem);
    if (!decoded) {
        return false;
    }
    textDigest_ = cache != nullptr ? cache->digestOf(pem) : std::nullopt;
    if (textDigest_) {
        cache->keepByText(pem, Kept{decoded, *textDigest_});
    }
    decoded_ = std::move(decoded);
    return true;
}

std::shared_ptr<const CrlStore::Decoded> CrlStore::decode(const std::string& pem)
{
    auto decoded = std::make_shared<Decoded>();
    if (std::optional<CrlFields> fields = decodeCrlFast(pem)) {
        decoded->fields = std::move(*fields);
        decoded->fast = true;
        decoded->pem = pem;
        return decoded;
    }
    try {
        decoded->crl = parseCrlPem(pem);
        decoded->fields = readCrlFields(*decoded->crl);
    } catch (const FormatException&) {
        return nullptr;
    }
    return decoded;
}

bool CrlStore::isExpired(int64_t time) const
{
    // The store's own record, not what an overriding getter would give.
    return !CrlStore::getValidity().isValid(time);
}

const CrlIssuer& CrlStore::getIssuer() const
{
    return decoded_ ? decoded_->fields.issuer : emptyRecord<CrlIssuer>();
}

const CrlValidity& CrlStore::getValidity() const
{
    return decoded_ ? decoded_->fields.validity : emptyRecord<CrlValidity>();
}

const CrlSignature& CrlStore::getSignature() const
{
    return decoded_ ? decoded_->fields.signature : emptyRecord<CrlSignature>();
}

const std::vector<CrlExtension>& CrlStore::getExtensions() const
{
    return decoded_ ? decoded_->fields.extensions : emptyRecord<std::vector<CrlExtension>>();
}

const std::vector<RevokedEntry>& CrlStore::getRevokedList() const
{
    return decoded_ ? decoded_->fields.revokedList : emptyRecord<std::vector<RevokedEntry>>();
}

uint32_t CrlStore::getCrlNumber() const
{
    return decoded_ ? decoded_->fields.crlNumber : 0;
}

const X509_CRL& CrlStore::getCrl() const
{
    if (decoded_) {
        const Decoded& decoded = *decoded_;
        std::call_once(decoded.crlDecoded, [&decoded] {
            if (decoded.crl || !decoded.fast) {
                return;
            }
            try {
                decoded.crl = parseCrlPem(decoded.pem);
            } catch (const FormatException&) {
                ERR_clear_error();
            }
        });
    }
    if (!decoded_ || !decoded_->crl) {
        std::fputs("CrlStore::getCrl: no CRL is held (parse() did not succeed)\n", stderr);
        std::abort();
    }
    return *decoded_->crl;
}

std::optional<CrlStore::SignedCrl> CrlStore::getSignedCrl() const
{
    if (!decoded_ || !decoded_->fast) {
        return std::nullopt;
    }
    std::optional<tolm::parser::SignedPartOf> source;
    if (textDigest_) {
        source = tolm::parser::SignedPartOf{tolm::parser::SignedPartOf::Part::CRL_TBS, *textDigest_};
    }
    return SignedCrl{decoded_->fields.signedPart, decoded_->fields.signature.rawDer, source};
}

bool CrlStore::isRevoked(const tolm::parser::x509::Certificate& certificate) const
{
    const tolm::parser::x509::SerialNumber& serial = certificate.getSerialValue();
    const std::vector<RevokedEntry>& revokedList = CrlStore::getRevokedList();
    return std::any_of(revokedList.begin(), revokedList.end(),
                       [&](const RevokedEntry& entry) { return entry.serialValue == serial; });
}

} // namespace movra::zuv::kivo::pckparser
