#include "enclave/trusted/CollateralDates.h"

#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationparsers/json/EnclaveIdentityParser.h"
#include "attestationparsers/json/EnclaveIdentityV2.h"
#include "enclave/trusted/CollateralItems.h"

#include <algorithm>
#include <array>

namespace movra::zuv::enclave {

namespace {

struct Window {
    int64_t issued = 0;
    int64_t expires = 0;
};

// The smallest notBefore and the smallest notAfter of the chain's certificates; 0 and 0 for none.
Window chainWindow(const kivo::CertificateChain& chain)
{
    const auto certificates = chain.getCertificates();
    if (certificates.empty()) {
        return {};
    }
    Window window{certificates.front()->getValidity().getNotBeforeTime(),
                  certificates.front()->getValidity().getNotAfterTime()};
    for (const auto& certificate : certificates) {
        window.issued = std::min(window.issued, certificate->getValidity().getNotBeforeTime());
        window.expires = std::min(window.expires, certificate->getValidity().getNotAfterTime());
    }
    return window;
}

bool parseChain(const JarnCollateralItem& item, kivo::CertificateChain& chain)
{
    return chain.parse(collateralText(item)) == STATUS_OK;
}

} // namespace

EnclaveError findCollateralDates(const kivo::CertificateChain* pckChain, const tolm::parser::json::TcbInfo* tcbInfo,
                                 const CollateralRecord* collateral, int64_t* earliestIssueDate,
                                 int64_t* earliestExpirationDate)
{
    if (pckChain == nullptr || tcbInfo == nullptr || collateral == nullptr || earliestIssueDate == nullptr ||
        earliestExpirationDate == nullptr) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    *earliestIssueDate = 0;
    *earliestExpirationDate = 0;

    kivo::CertificateChain qeIdentityIssuerChain(kivo::ISSUER_CHAIN_MAX_CERTIFICATES);
    kivo::CertificateChain tcbInfoIssuerChain(kivo::ISSUER_CHAIN_MAX_CERTIFICATES);
    if (!parseChain(collateral->qeIdentityIssuerChain, qeIdentityIssuerChain) ||
        !parseChain(collateral->tcbInfoIssuerChain, tcbInfoIssuerChain)) {
        return JARN_ERR_INVALID_PCK_CERT;
    }
    std::unique_ptr<kivo::EnclaveIdentity> qeIdentity;
    try {
        qeIdentity = kivo::EnclaveIdentityParser().parse(collateralText(collateral->qeIdentity));
    } catch (...) {
        return JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT;
    }
    if (!qeIdentity || qeIdentity->getVersion() != 2 || !kivo::describesQuotingEnclave(*qeIdentity)) {
        return JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT;
    }
    if (tcbInfo->getVersion() != tolm::parser::json::TcbInfo::VERSION_2) {
        return JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT;
    }
    kivo::pckparser::CrlStore rootCaCrl;
    kivo::pckparser::CrlStore pckCrl;
    if (!rootCaCrl.parse(collateralText(collateral->rootCaCrl)) || !pckCrl.parse(collateralText(collateral->pckCrl))) {
        return JARN_ERR_CRL_UNSUPPORTED_FORMAT;
    }
    kivo::CertificateChain pckCrlIssuerChain(kivo::ISSUER_CHAIN_MAX_CERTIFICATES);
    if (!parseChain(collateral->pckCrlIssuerChain, pckCrlIssuerChain)) {
        return JARN_ERR_INVALID_PCK_CERT;
    }

    const std::array<Window, 8> windows{{
        {rootCaCrl.getValidity().thisUpdate, rootCaCrl.getValidity().nextUpdate},
        {pckCrl.getValidity().thisUpdate, pckCrl.getValidity().nextUpdate},
        chainWindow(pckCrlIssuerChain),
        chainWindow(*pckChain),
        chainWindow(tcbInfoIssuerChain),
        chainWindow(qeIdentityIssuerChain),
        {tcbInfo->getIssueDate(), tcbInfo->getNextUpdate()},
        {qeIdentity->getIssueDate(), qeIdentity->getNextUpdate()},
    }};
    int64_t issued = windows.front().issued;
    int64_t expires = windows.front().expires;
    for (const Window& window : windows) {
        issued = std::min(issued, window.issued);
        expires = std::min(expires, window.expires);
    }
    *earliestIssueDate = issued;
    *earliestExpirationDate = expires;
    return JARN_SUCCESS;
}

uint32_t collateralExpirationStatusAt(int64_t earliestIssueDate, int64_t earliestExpirationDate,
                                      int64_t checkDate) noexcept
{
    return earliestExpirationDate <= checkDate || checkDate < earliestIssueDate ? 1 : 0;
}

} // namespace movra::zuv::enclave
