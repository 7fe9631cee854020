#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"

#include "attestationlibrary/src/pckparser/CrlDecoding.h"
#include "attestationparsers/ParseReuse.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace movra::zuv::kivo::pckparser {

struct CrlStore::Decoded {
    openssl::X509CrlPtr crl;
    CrlIssuer issuer;
    CrlValidity validity;
    std::vector<CrlExtension> extensions;
    std::vector<RevokedEntry> revokedList;
    CrlSignature signature;
    uint32_t crlNumber = 0;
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

bool CrlStore::parse(const std::string& pem)
{
    // A PCK CRL lists hundreds of revoked serials; the stores of one verify call that read the same
    // text share one decoded record instead of copying it.
    using Kept = std::shared_ptr<const Decoded>;
    tolm::parser::ParseReuseScope* const scope = tolm::parser::ParseReuseScope::active();
    if (scope != nullptr) {
        if (const Kept* kept = scope->find<Kept>(pem)) {
            decoded_ = *kept;
            return true;
        }
    }
    Kept decoded = decode(pem);
    if (!decoded) {
        return false;
    }
    if (scope != nullptr) {
        scope->keep(pem, decoded);
    }
    decoded_ = std::move(decoded);
    return true;
}

std::shared_ptr<const CrlStore::Decoded> CrlStore::decode(const std::string& pem)
{
    auto decoded = std::make_shared<Decoded>();
    try {
        decoded->crl = parseCrlPem(pem);
        decoded->issuer = readCrlIssuer(*decoded->crl);
        decoded->validity = readCrlValidity(*decoded->crl);
        decoded->extensions = readCrlExtensions(*decoded->crl);
        decoded->revokedList = readRevokedEntries(*decoded->crl);
        decoded->signature = readCrlSignature(*decoded->crl);
        decoded->crlNumber = readCrlNumber(*decoded->crl);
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
    return decoded_ ? decoded_->issuer : emptyRecord<CrlIssuer>();
}

const CrlValidity& CrlStore::getValidity() const
{
    return decoded_ ? decoded_->validity : emptyRecord<CrlValidity>();
}

const CrlSignature& CrlStore::getSignature() const
{
    return decoded_ ? decoded_->signature : emptyRecord<CrlSignature>();
}

const std::vector<CrlExtension>& CrlStore::getExtensions() const
{
    return decoded_ ? decoded_->extensions : emptyRecord<std::vector<CrlExtension>>();
}

const std::vector<RevokedEntry>& CrlStore::getRevokedList() const
{
    return decoded_ ? decoded_->revokedList : emptyRecord<std::vector<RevokedEntry>>();
}

uint32_t CrlStore::getCrlNumber() const
{
    return decoded_ ? decoded_->crlNumber : 0;
}

const X509_CRL& CrlStore::getCrl() const
{
    if (!decoded_ || !decoded_->crl) {
        std::fputs("CrlStore::getCrl: _crl is not set (parse() did not succeed)\n", stderr);
        std::abort();
    }
    return *decoded_->crl;
}

bool CrlStore::isRevoked(const tolm::parser::x509::Certificate& certificate) const
{
    const auto& serial = certificate.getSerialNumber();
    const std::vector<RevokedEntry>& revokedList = CrlStore::getRevokedList();
    return std::any_of(revokedList.begin(), revokedList.end(),
                       [&](const RevokedEntry& entry) { return entry.serialNumber == serial; });
}

} // namespace movra::zuv::kivo::pckparser
