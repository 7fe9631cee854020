#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"

#include "attestationlibrary/src/pckparser/CrlDecoding.h"
#include "attestationparsers/ParseReuse.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace movra::zuv::kivo::pckparser {

namespace {

// A decoded CRL as a ParseReuseScope keeps it: its own reference to the OpenSSL CRL and copies of
// the fields.
struct DecodedCrl {
    openssl::X509CrlPtr crl;
    CrlIssuer issuer;
    CrlValidity validity;
    std::vector<CrlExtension> extensions;
    std::vector<RevokedEntry> revokedList;
    CrlSignature signature;
    uint32_t crlNumber = 0;
};

openssl::X509CrlPtr sharedReference(const openssl::X509CrlPtr& crl)
{
    return X509_CRL_up_ref(crl.get()) == 1 ? openssl::X509CrlPtr(crl.get()) : nullptr;
}

} // namespace

bool CrlStore::parse(const std::string& pem)
{
    tolm::parser::ParseReuseScope* const scope = tolm::parser::ParseReuseScope::active();
    if (scope != nullptr) {
        if (const DecodedCrl* kept = scope->find<DecodedCrl>(pem)) {
            if (openssl::X509CrlPtr crl = sharedReference(kept->crl)) {
                crl_ = std::move(crl);
                issuer_ = kept->issuer;
                validity_ = kept->validity;
                extensions_ = kept->extensions;
                revokedList_ = kept->revokedList;
                signature_ = kept->signature;
                crlNumber_ = kept->crlNumber;
                return true;
            }
        }
    }
    if (!decode(pem)) {
        return false;
    }
    if (scope != nullptr) {
        if (openssl::X509CrlPtr crl = sharedReference(crl_)) {
            scope->keep(
                pem, DecodedCrl{std::move(crl), issuer_, validity_, extensions_, revokedList_, signature_, crlNumber_});
        }
    }
    return true;
}

bool CrlStore::decode(const std::string& pem)
{
    try {
        crl_ = parseCrlPem(pem);
        issuer_ = readCrlIssuer(*crl_);
        validity_ = readCrlValidity(*crl_);
        extensions_ = readCrlExtensions(*crl_);
        revokedList_ = readRevokedEntries(*crl_);
        signature_ = readCrlSignature(*crl_);
        crlNumber_ = readCrlNumber(*crl_);
    } catch (const FormatException&) {
        return false;
    }
    return true;
}

bool CrlStore::isExpired(int64_t time) const
{
    return !validity_.isValid(time);
}

const CrlIssuer& CrlStore::getIssuer() const
{
    return issuer_;
}

const CrlValidity& CrlStore::getValidity() const
{
    return validity_;
}

const CrlSignature& CrlStore::getSignature() const
{
    return signature_;
}

const std::vector<CrlExtension>& CrlStore::getExtensions() const
{
    return extensions_;
}

const std::vector<RevokedEntry>& CrlStore::getRevokedList() const
{
    return revokedList_;
}

uint32_t CrlStore::getCrlNumber() const
{
    return crlNumber_;
}

const X509_CRL& CrlStore::getCrl() const
{
    if (!crl_) {
        std::fputs("CrlStore::getCrl: _crl is not set (parse() did not succeed)\n", stderr);
        std::abort();
    }
    return *crl_;
}

bool CrlStore::isRevoked(const tolm::parser::x509::Certificate& certificate) const
{
    const auto& serial = certificate.getSerialNumber();
    return std::any_of(revokedList_.begin(), revokedList_.end(),
                       [&](const RevokedEntry& entry) { return entry.serialNumber == serial; });
}

} // namespace movra::zuv::kivo::pckparser
