#include "enclave/trusted/QuoteVerificationDriver.h"

#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/quote/Quote.h"
#include "attestationparsers/CheckTime.h"
#include "attestationparsers/ParseReuse.h"
#include "attestationparsers/json/TcbInfo.h"
#include "enclave/trusted/CertificationData.h"
#include "enclave/trusted/CheckDateGate.h"
#include "enclave/trusted/CollateralDates.h"
#include "enclave/trusted/CollateralItems.h"
#include "enclave/trusted/EnclaveServices.h"
#include "enclave/trusted/SupplementalDataFiller.h"
#include "enclave/trusted/TrustedRoot.h"
#include "enclave/trusted/VerificationResults.h"
#include "enclave/trusted/VerifierReport.h"
#include "zuv/QuoteVerification.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace movra::zuv::enclave {

namespace {

using tolm::parser::json::TcbInfo;
constexpr size_t PCK_CHAIN_LENGTH = 3;

CheckDateGate& checkDateGate()
{
    static CheckDateGate gate;
    return gate;
}

bool writableInside(const void* pointer, size_t size)
{
    return pointer != nullptr && isWithinEnclave(pointer, size);
}

// Steps 1 and 2: outputs to their failure values, then every argument check.
EnclaveError checkArguments(const uint8_t* quote, uint32_t quoteSize, const CollateralRecord* collateral,
                            int64_t expirationCheckDate, uint32_t* collateralExpirationStatus, uint32_t* verdict,
                            const VerifierReportInfo* reportInfo, uint32_t supplementalDataSize,
                            uint8_t* supplementalData)
{
    bool argumentsUsable = true;
    if (writableInside(collateralExpirationStatus, sizeof(uint32_t))) {
        *collateralExpirationStatus = 1;
    } else {
        argumentsUsable = false;
    }
    if (writableInside(verdict, sizeof(uint32_t))) {
        *verdict = JARN_VERDICT_UNSPECIFIED;
    } else {
        argumentsUsable = false;
    }
    if (supplementalData != nullptr) {
        if (supplementalDataSize != JARN_SUPPLEMENTAL_DATA_SIZE ||
            !isWithinEnclave(supplementalData, JARN_SUPPLEMENTAL_DATA_SIZE)) {
            return JARN_ERR_INVALID_PARAMETER;
        }
        std::memset(supplementalData, 0, JARN_SUPPLEMENTAL_DATA_SIZE);
    }

    if (!argumentsUsable || quote == nullptr || quoteSize < kivo::quote_layout::MINIMUM_QUOTE_SIZE ||
        !isWithinEnclave(quote, quoteSize) || collateral == nullptr ||
        !isWithinEnclave(collateral, sizeof(CollateralRecord)) || collateral->version != JARN_COLLATERAL_VERSION) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    const auto items = collateralItems(*collateral);
    if (!std::all_of(items.begin(), items.end(), [](const auto* item) { return isUsableCollateralItem(*item); })) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    if (expirationCheckDate <= 0 ||
        (reportInfo != nullptr && !isWithinEnclave(reportInfo, sizeof(VerifierReportInfo))) ||
        (supplementalData == nullptr && supplementalDataSize != 0)) {
        return JARN_ERR_INVALID_PARAMETER;
    }
    return JARN_SUCCESS;
}

// Steps 3 to 12, on arguments that passed the checks. The certification data and the parsed
// documents live in the caller's frame so that the finish can wipe and release them.
EnclaveError verify(const uint8_t* quote, uint32_t quoteSize, const CollateralRecord& collateral,
                    int64_t expirationCheckDate, uint32_t& collateralExpirationStatus, uint32_t& verdict,
                    uint8_t* supplementalData, CertificationData& certificationData)
{
    // The chains, certificates and CRLs of the collateral go through several entry points; each
    // distinct text is decoded once in this call and released when it returns.
    const tolm::parser::ParseReuseScope reuse;
    const int64_t referenceTime = tolm::parser::resolveCheckTime(&expirationCheckDate);
    if (referenceTime != expirationCheckDate) {
        return JARN_ERR_UNEXPECTED;
    }

    if (const EnclaveError error = certificationData.fetch(quote, quoteSize); error != JARN_SUCCESS) {
        return error;
    }
    if (certificationData.type() != kivo::quote_layout::QE_CERT_DATA_TYPE_PCK_CHAIN) {
        return JARN_ERR_UNSUPPORTED_CERT_DATA;
    }

    std::optional<TcbInfo> tcbInfo;
    try {
        tcbInfo.emplace(TcbInfo::parse(collateralText(collateral.tcbInfo)));
    } catch (...) {
        return JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT;
    }

    const std::string pckChainText(certificationData.text());
    kivo::CertificateChain pckChain(kivo::PCK_CHAIN_MAX_CERTIFICATES);
    if (pckChain.parse(pckChainText) != STATUS_OK || pckChain.size() != PCK_CHAIN_LENGTH) {
        return JARN_ERR_INVALID_PCK_CERT;
    }

    int64_t earliestIssueDate = 0;
    int64_t earliestExpirationDate = 0;
    if (const EnclaveError error =
            findCollateralDates(&pckChain, &*tcbInfo, &collateral, &earliestIssueDate, &earliestExpirationDate);
        error != JARN_SUCCESS) {
        return error;
    }
    collateralExpirationStatus =
        collateralExpirationStatusAt(earliestIssueDate, earliestExpirationDate, expirationCheckDate);

    const std::string rootCaCrl = collateralText(collateral.rootCaCrl);
    const std::string pckCrl = collateralText(collateral.pckCrl);
    const std::string tcbInfoText = collateralText(collateral.tcbInfo);
    const std::string qeIdentity = collateralText(collateral.qeIdentity);
    const char* const crls[2] = {rootCaCrl.c_str(), pckCrl.c_str()};
    // The three collateral checks run in order; an expiry lets the call go on with expiration
    // status 1, any other failure ends it.
    const auto collateralCheck = [&](uint32_t status) -> EnclaveError {
        if (status == STATUS_OK) {
            return JARN_SUCCESS;
        }
        if (isExpiryStatus(status)) {
            collateralExpirationStatus = 1;
            return JARN_SUCCESS;
        }
        return statusToEnclaveError(status);
    };
    if (const EnclaveError error = collateralCheck(
            zuvAttestationVerifyPCKCertificate(pckChainText.c_str(), crls, TRUSTED_ROOT_CA_PEM, &expirationCheckDate));
        error != JARN_SUCCESS) {
        return error;
    }
    const std::string tcbInfoIssuerChain = collateralText(collateral.tcbInfoIssuerChain);
    if (const EnclaveError error =
            collateralCheck(zuvAttestationVerifyTCBInfo(tcbInfoText.c_str(), tcbInfoIssuerChain.c_str(),
                                                        rootCaCrl.c_str(), TRUSTED_ROOT_CA_PEM, &expirationCheckDate));
        error != JARN_SUCCESS) {
        return error;
    }
    const std::string qeIdentityIssuerChain = collateralText(collateral.qeIdentityIssuerChain);
    if (const EnclaveError error = collateralCheck(
            zuvAttestationVerifyEnclaveIdentity(qeIdentity.c_str(), qeIdentityIssuerChain.c_str(), rootCaCrl.c_str(),
                                                TRUSTED_ROOT_CA_PEM, &expirationCheckDate));
        error != JARN_SUCCESS) {
        return error;
    }

    const std::string pckCertificatePem = pckChain.getPckCertificate()->getPem();
    const uint32_t quoteStatus = zuvAttestationVerifyQuote(quote, quoteSize, pckCertificatePem.c_str(), pckCrl.c_str(),
                                                           tcbInfoText.c_str(), qeIdentity.c_str());
    verdict = verdictFromStatus(quoteStatus);
    if (!isCompletedVerification(quoteStatus)) {
        return statusToEnclaveError(quoteStatus);
    }

    if (supplementalData != nullptr) {
        kivo::Quote parsedQuote;
        parsedQuote.parse(std::span<const uint8_t>(quote, quoteSize));
        const uint16_t qeIsvSvn = parsedQuote.getSignatureData().qeReport.isvSvn;
        if (const EnclaveError error =
                fillSupplementalData(&pckChain, &*tcbInfo, qeIsvSvn, &collateral, earliestIssueDate, supplementalData);
            error != JARN_SUCCESS) {
            return error;
        }
    }

    if (tolm::parser::resolveCheckTime() != referenceTime) {
        return JARN_ERR_UNEXPECTED;
    }
    return JARN_SUCCESS;
}

} // namespace

EnclaveError verifyQuoteWithCollateral(const uint8_t* quote, uint32_t quoteSize, const CollateralRecord* collateral,
                                       int64_t expirationCheckDate, uint32_t* collateralExpirationStatus,
                                       uint32_t* verdict, VerifierReportInfo* reportInfo, uint32_t supplementalDataSize,
                                       uint8_t* supplementalData)
{
    if (const EnclaveError error =
            checkArguments(quote, quoteSize, collateral, expirationCheckDate, collateralExpirationStatus, verdict,
                           reportInfo, supplementalDataSize, supplementalData);
        error != JARN_SUCCESS) {
        return error;
    }

    // Calls with different dates never interleave, so the end-of-call check below can only fire
    // if something outside the verify calls changed the reference time.
    const CheckDateGateEntry gateEntry(checkDateGate(), expirationCheckDate);
    CertificationData certificationData;
    EnclaveError error = JARN_ERR_UNEXPECTED;
    try {
        error = verify(quote, quoteSize, *collateral, expirationCheckDate, *collateralExpirationStatus, *verdict,
                       supplementalData, certificationData);
    } catch (...) {
        // Only resource exhaustion reaches here: every input fault is answered with its own error.
        error = JARN_ERR_UNEXPECTED;
    }
    if (reportInfo != nullptr && error == JARN_SUCCESS) {
        error = createVerifierReport(quote, quoteSize, expirationCheckDate, collateralExpirationStatus, verdict,
                                     reportInfo, supplementalDataSize, supplementalData);
        if (error != JARN_SUCCESS) {
            secureZero(reportInfo->verifierReport, sizeof(reportInfo->verifierReport));
        }
    }
    // certificationData wipes and releases its buffer when it goes out of scope.
    if (error != JARN_SUCCESS) {
        *verdict = JARN_VERDICT_UNSPECIFIED;
    }
    return error;
}

} // namespace movra::zuv::enclave
