/*
 * Follows trust from the PCK certificate to the quote: the certificate's key verifies the QE
 * report, the report's data holds a hash over the attestation key, and that key verifies the
 * quote. Before that, the CRL and the TCB info are matched to the certificate. Afterwards the QE
 * report is rated against the QE identity and the platform against the TCB levels, and the two
 * ratings merge into one status. The attestation key must not be relied on before the hash check
 * has tied it to the QE report.
 */
#include "attestationlibrary/verifiers/QuoteVerifier.h"

#include "attestationlibrary/verifiers/CommonVerifier.h"
#include "attestationlibrary/verifiers/PckCrlVerifier.h"
#include "attestationlibrary/verifiers/SignaturePrimitives.h"
#include "attestationparsers/x509/CertificateConstants.h"

#include <algorithm>
#include <stdexcept>

namespace movra::zuv::kivo {

namespace x509 = tolm::parser::x509;
using tolm::parser::json::TcbInfo;
using tolm::parser::json::TcbLevel;

namespace {

enum class QeOutcome { NotEvaluated, Accepted, IsvSvnOutOfDate };

// Each value must reach the level's on its own; a surplus in one does not make up for a lack in
// another. With level components 5, 5 and platform components 9, 4, the second fails whatever the
// PCE SVN.
bool platformReaches(const TcbLevel& level, const tolm::parser::x509::Tcb& platform)
{
    for (uint32_t index = 0; index < TcbLevel::COMPONENT_COUNT; ++index) {
        if (platform.getComponentSvn(index) < level.getComponentSvn(index)) {
            return false;
        }
    }
    return platform.getPceSvn() >= level.getPceSvn();
}

// The combined status is known only for version 2; under another version the same text ends as
// STATUS_TCB_UNRECOGNIZED_STATUS, like an unknown one.
Status statusOfLevel(const TcbLevel& level, int32_t tcbInfoVersion)
{
    const std::string& status = level.getStatus();
    if (status == "OutOfDate") {
        return STATUS_TCB_OUT_OF_DATE;
    }
    if (status == "Revoked") {
        return STATUS_TCB_REVOKED;
    }
    if (status == "ConfigurationNeeded") {
        return STATUS_TCB_CONFIGURATION_NEEDED;
    }
    if (status == "UpToDate") {
        return STATUS_OK;
    }
    if (tcbInfoVersion == TcbInfo::VERSION_2 && status == "OutOfDateConfigurationNeeded") {
        return STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED;
    }
    return STATUS_TCB_UNRECOGNIZED_STATUS;
}

} // namespace

std::vector<uint8_t> qeReportDataHash(const Quote& quote)
{
    const auto& signatureData = quote.getSignatureData();
    std::vector<uint8_t> data(signatureData.attestationKey.begin(), signatureData.attestationKey.end());
    data.insert(data.end(), signatureData.qeAuthData.data.begin(), signatureData.qeAuthData.data.end());
    return sha256(data);
}

Status QuoteVerifier::verify(const Quote& quote, const PckCertificate& pckCertificate,
                             const pckparser::CrlStore& pckCrl, const TcbInfo& tcbInfo,
                             const EnclaveIdentity* qeIdentity,
                             const EnclaveReportVerifier& enclaveReportVerifier) const
{
    if (!x509::commonNameContains(pckCertificate.getSubject(), x509::PCK_CERT_CN_PHRASE)) {
        return STATUS_INVALID_PCK_CERT;
    }
    // The default-constructed verifier serves only the name test; no CRL signature is checked
    // here.
    if (!PckCrlVerifier().isIssuedByCa(pckCrl) || pckCrl.getIssuer().raw != pckCertificate.getIssuer().getRaw()) {
        return STATUS_INVALID_PCK_CRL;
    }
    if (pckCrl.isRevoked(pckCertificate)) {
        return STATUS_PCK_REVOKED;
    }
    if (tcbInfo.getFmspc() != pckCertificate.getFmspc() || tcbInfo.getPceId() != pckCertificate.getPceId()) {
        return STATUS_TCB_INFO_MISMATCH;
    }

    const auto& signatureData = quote.getSignatureData();
    // The QE report and its signature repeat, byte for byte, in every quote of a platform while its
    // attestation key is unchanged: with a cache a check of them that passed is not made again.
    const auto qeReportBytes = signatureData.qeReport.toBytes();
    const std::vector<uint8_t> qeReportSignature = rawSignatureToDer(signatureData.qeReportSignature);
    if (qeReportSignature.empty() ||
        !verifyDerSignatureWithCertificateKey(qeReportSignature, qeReportBytes, pckCertificate.getPubKey(), cache_)) {
        return STATUS_INVALID_QE_REPORT_SIGNATURE;
    }

    const std::vector<uint8_t> expectedReportData = qeReportDataHash(quote);
    // The size test must come first: a failed digest is empty, and std::equal over an empty range
    // is true, so any report data would match.
    if (expectedReportData.size() != SHA256_SIZE ||
        !std::equal(expectedReportData.begin(), expectedReportData.end(), signatureData.qeReport.reportData.begin())) {
        return STATUS_INVALID_QE_REPORT_DATA;
    }

    const auto attestationKey = publicKeyFromRaw(signatureData.attestationKey, cache_);
    if (!attestationKey) {
        return STATUS_UNSUPPORTED_QUOTE_FORMAT;
    }
    if (!verifyRawSignature(signatureData.ecdsaSignature, quote.getSignedData(), attestationKey->get())) {
        return STATUS_INVALID_QUOTE_SIGNATURE;
    }

    QeOutcome qeOutcome = QeOutcome::NotEvaluated;
    // A null identity, or one whose status is not STATUS_OK, does not end the check here: the
    // outcome stays NotEvaluated, and the result is STATUS_QE_IDENTITY_MISSING whatever the TCB
    // level says.
    if (qeIdentity != nullptr && qeIdentity->getStatus() == STATUS_OK) {
        const Status reportStatus = enclaveReportVerifier.verify(*qeIdentity, signatureData.qeReport);
        if (reportStatus == STATUS_OK) {
            qeOutcome = QeOutcome::Accepted;
        } else if (reportStatus == STATUS_ENCLAVE_REPORT_ISVSVN_OUT_OF_DATE) {
            qeOutcome = QeOutcome::IsvSvnOutOfDate;
        } else if (reportStatus == STATUS_TCB_REVOKED) {
            return STATUS_TCB_REVOKED;
        } else {
            return STATUS_QE_IDENTITY_MISMATCH;
        }
    }

    const Status tcbStatus = checkTcbLevel(tcbInfo, pckCertificate);
    switch (qeOutcome) {
    case QeOutcome::Accepted:
        return tcbStatus;
    case QeOutcome::IsvSvnOutOfDate:
        // An outdated QE changes only two platform results: up to date becomes out of date, and
        // configuration needed becomes the combined status. Others, such as revoked, are returned
        // as they are.
        if (tcbStatus == STATUS_OK) {
            return STATUS_TCB_OUT_OF_DATE;
        }
        if (tcbStatus == STATUS_TCB_CONFIGURATION_NEEDED) {
            return STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED;
        }
        return tcbStatus;
    case QeOutcome::NotEvaluated:
        break;
    }
    return STATUS_QE_IDENTITY_MISSING;
}

Status QuoteVerifier::checkTcbLevel(const TcbInfo& tcbInfo, const PckCertificate& pckCertificate) const
{
    const auto& platform = pckCertificate.getTcb();
    // The first level reached decides, so the result depends on the list being ordered greatest
    // first; nothing is sorted here. With all components met, levels at PCE SVN 11, 10 and 5 and a
    // platform at 10, the second level gives the status and the third is not read.
    for (const TcbLevel& level : tcbInfo.getTcbLevels()) {
        if (platformReaches(level, platform)) {
            return statusOfLevel(level, tcbInfo.getVersion());
        }
    }
    // No level matches: "Could not match PCK cert to provided TCB levels in TCB info".
    return STATUS_TCB_NOT_SUPPORTED;
}

} // namespace movra::zuv::kivo
