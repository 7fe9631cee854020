/*
 * Compares an enclave report with an enclave identity and returns at the first mismatch, so the
 * order of the checks decides which status a report with several differences gets. The SVN comes
 * last, and its TCB status picks the final result. The identity's signature is not checked here.
 */
#include "attestationlibrary/verifiers/EnclaveReportVerifier.h"

#include <algorithm>

namespace movra::zuv::kivo {

namespace {

// The first four bytes as a little-endian number (0 for fewer bytes).
uint32_t littleEndianU32(const Bytes& bytes)
{
    if (bytes.size() < 4) {
        return 0;
    }
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

} // namespace

Status EnclaveReportVerifier::verify(const EnclaveIdentity& identity, const EnclaveReportBody& report) const
{
    // Only the report is masked: with mask 0xF0, a report value 0x13 becomes 0x10 and must equal
    // the identity's value.
    if ((report.miscSelect & littleEndianU32(identity.getMiscselectMask())) !=
        littleEndianU32(identity.getMiscselect())) {
        return STATUS_ENCLAVE_REPORT_MISCSELECT_MISMATCH;
    }

    const Bytes& mask = identity.getAttributesMask();
    Bytes maskedAttributes;
    // The transform reads one mask byte per attribute byte, so the sizes must agree; otherwise the
    // result stays empty and differs from any non-empty identity attributes.
    if (mask.size() == report.attributes.size()) {
        maskedAttributes.resize(mask.size());
        std::transform(report.attributes.begin(), report.attributes.end(), mask.begin(), maskedAttributes.begin(),
                       [](uint8_t attribute, uint8_t bit) { return static_cast<uint8_t>(attribute & bit); });
    }
    if (maskedAttributes != identity.getAttributes()) {
        return STATUS_ENCLAVE_REPORT_ATTRIBUTES_MISMATCH;
    }

    const Bytes& mrSigner = identity.getMrsigner();
    // An empty identity value skips this check.
    if (!mrSigner.empty() &&
        !std::equal(mrSigner.begin(), mrSigner.end(), report.mrSigner.begin(), report.mrSigner.end())) {
        return STATUS_ENCLAVE_REPORT_MRSIGNER_MISMATCH;
    }
    if (identity.getIsvProdId() != report.isvProdId) {
        return STATUS_ENCLAVE_REPORT_ISVPRODID_MISMATCH;
    }
    switch (identity.getTcbStatus(report.isvSvn)) {
    case TcbStatus::UpToDate:
        return STATUS_OK;
    case TcbStatus::Revoked:
        return STATUS_TCB_REVOKED;
    default:
        return STATUS_ENCLAVE_REPORT_ISVSVN_OUT_OF_DATE;
    }
}

} // namespace movra::zuv::kivo
