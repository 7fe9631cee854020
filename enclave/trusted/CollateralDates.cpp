/*
 * Reduces all the collateral of one verify call to two dates, then turns those dates into an
 * expiration status. findCollateralDates() first refuses collateral that did not parse or decode,
 * then gathers one window per item or chain and takes the minimum of each side. VerifyCall passes
 * both results to collateralExpirationStatusAt() and keeps the issue date for the supplemental
 * data.
 */
#include "enclave/trusted/CollateralDates.h"

#include "attestationparsers/json/EnclaveIdentityV2.h"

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
    // An empty chain pulls the earliest expiration date down to 0 or below, so the status becomes
    // 1 for any positive check date.
    if (certificates.empty()) {
        return {};
    }
    // Seeded from a real certificate, because a start of 0 would win each minimum against later
    // dates.
    Window window{certificates.front()->getValidity().getNotBeforeTime(),
                  certificates.front()->getValidity().getNotAfterTime()};
    for (const auto& certificate : certificates) {
        window.issued = std::min(window.issued, certificate->getValidity().getNotBeforeTime());
        window.expires = std::min(window.expires, certificate->getValidity().getNotAfterTime());
    }
    return window;
}

} // namespace

EnclaveError findCollateralDates(const kivo::CertificateChain* pckChain, const CallCollateral* collateral,
                                 int64_t* earliestIssueDate, int64_t* earliestExpirationDate)
{
    // The PCK chain is tested only for null here; VerifyCall parses it and checks its length in an
    // earlier step.
    if (pckChain == nullptr || collateral == nullptr || earliestIssueDate == nullptr ||
        earliestExpirationDate == nullptr) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    *earliestIssueDate = 0;
    *earliestExpirationDate = 0;

    if (!collateral->qeIdentityIssuerChain.parsed() || !collateral->tcbInfoIssuerChain.parsed()) {
        return JARN_ERR_INVALID_PCK_CERT;
    }
    const kivo::EnclaveIdentity* qeIdentity = collateral->qeIdentity.get();
    if (qeIdentity == nullptr || qeIdentity->getVersion() != 2 || !kivo::describesQuotingEnclave(*qeIdentity)) {
        return JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT;
    }
    const auto& tcbInfo = collateral->tcbInfo;
    if (!tcbInfo || tcbInfo->getVersion() != tolm::parser::json::TcbInfo::VERSION_2) {
        return JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT;
    }
    // The stores are read below only once both CRLs are known to have decoded. This test also
    // precedes the one on the PCK CRL issuer chain, so when both are bad the CRL error is the one
    // returned.
    if (!collateral->rootCaCrl.decoded || !collateral->pckCrl.decoded) {
        return JARN_ERR_CRL_UNSUPPORTED_FORMAT;
    }
    if (!collateral->pckCrlIssuerChain.parsed()) {
        return JARN_ERR_INVALID_PCK_CERT;
    }
    const kivo::pckparser::CrlStore& rootCaCrl = collateral->rootCaCrl.store;
    const kivo::pckparser::CrlStore& pckCrl = collateral->pckCrl.store;

    const std::array<Window, 8> windows{{
        {rootCaCrl.getValidity().thisUpdate, rootCaCrl.getValidity().nextUpdate},
        {pckCrl.getValidity().thisUpdate, pckCrl.getValidity().nextUpdate},
        chainWindow(collateral->pckCrlIssuerChain.chain),
        chainWindow(*pckChain),
        chainWindow(collateral->tcbInfoIssuerChain.chain),
        chainWindow(collateral->qeIdentityIssuerChain.chain),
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
    // With dates 100 and 200, check dates 100 to 199 give 0, while 99 and 200 give 1: the issue
    // date itself counts as current, the expiration date as expired.
    return earliestExpirationDate <= checkDate || checkDate < earliestIssueDate ? 1 : 0;
}

} // namespace movra::zuv::enclave
