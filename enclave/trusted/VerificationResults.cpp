/*
 * Translates numeric library statuses into enclave errors, verdicts and two yes-or-no classes,
 * using constant tables and no changing state. The four functions are independent lookups on the
 * same status and do not consult each other. A caller therefore has to combine them: status 11 has
 * a revoked verdict but is not a completed verification, while 46 is both. A new status may need
 * an entry in several tables, as one missing from a table silently gets that function's fallback.
 */
#include "enclave/trusted/VerificationResults.h"

#include "zuv/Status.h"

#include <algorithm>
#include <array>
#include <utility>

namespace movra::zuv::enclave {

namespace {

// Searched from the top, so the first entry for a status wins and a later duplicate has no effect.
// Several statuses share one error, which means the error cannot be turned back into the status.
constexpr std::pair<uint32_t, EnclaveError> errorByStatus[] = {
    {STATUS_OK, JARN_SUCCESS},
    {STATUS_UNSUPPORTED_CERT_FORMAT, JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT},
    {STATUS_UNSUPPORTED_PCK_CERT_FORMAT, JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT},
    {STATUS_INTERMEDIATE_CA_REVOKED, JARN_ERR_CERT_REVOKED},
    {STATUS_PCK_CERT_REVOKED, JARN_ERR_CERT_REVOKED},
    {STATUS_TCB_SIGNING_CERT_REVOKED, JARN_ERR_CERT_REVOKED},
    {STATUS_PCK_REVOKED, JARN_ERR_CERT_REVOKED},
    {STATUS_TCB_INFO_UNSUPPORTED_FORMAT, JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT},
    {STATUS_TCB_INFO_INVALID, JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT},
    {STATUS_UNSUPPORTED_TCB_INFO_FORMAT, JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT},
    {STATUS_TCB_NOT_SUPPORTED, JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT},
    {STATUS_TCB_INFO_INVALID_SIGNATURE, JARN_ERR_TCBINFO_INVALID_SIGNATURE},
    {STATUS_MISSING_PARAMETERS, JARN_ERR_INVALID_PARAMETER},
    {STATUS_UNSUPPORTED_QUOTE_FORMAT, JARN_ERR_QUOTE_UNSUPPORTED_FORMAT},
    {STATUS_INVALID_PCK_CERT, JARN_ERR_INVALID_PCK_CERT},
    {STATUS_TCB_INFO_MISMATCH, JARN_ERR_TCBINFO_MISMATCH},
    {STATUS_TCB_OUT_OF_DATE, JARN_ERR_TCB_OUT_OF_DATE},
    {STATUS_TCB_REVOKED, JARN_ERR_TCB_REVOKED},
    {STATUS_TCB_CONFIGURATION_NEEDED, JARN_ERR_TCB_CONFIG_NEEDED},
    {STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED, JARN_ERR_TCB_OUT_OF_DATE_CONFIG_NEEDED},
    {STATUS_RESERVED_51, JARN_ERR_UNSUPPORTED_CERT_DATA},
    {STATUS_RESERVED_53, JARN_ERR_UNSUPPORTED_CERT_DATA},
    {STATUS_INVALID_QE_REPORT_SIGNATURE, JARN_ERR_QE_REPORT_INVALID_SIGNATURE},
    {STATUS_RESERVED_58, JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT},
    {STATUS_RESERVED_59, JARN_ERR_QEIDENTITY_MISMATCH},
    {STATUS_ENCLAVE_REPORT_MISCSELECT_MISMATCH, JARN_ERR_QEIDENTITY_MISMATCH},
    {STATUS_ENCLAVE_REPORT_ATTRIBUTES_MISMATCH, JARN_ERR_QEIDENTITY_MISMATCH},
    {STATUS_RESERVED_68, JARN_ERR_QEIDENTITY_MISMATCH},
    {STATUS_ENCLAVE_REPORT_MRSIGNER_MISMATCH, JARN_ERR_QEIDENTITY_MISMATCH},
    {STATUS_ENCLAVE_REPORT_ISVPRODID_MISMATCH, JARN_ERR_QEIDENTITY_MISMATCH},
    {STATUS_QE_IDENTITY_MISMATCH, JARN_ERR_QEIDENTITY_MISMATCH},
    {STATUS_UNSUPPORTED_ENCLAVE_REPORT_FORMAT, JARN_ERR_QE_REPORT_UNSUPPORTED_FORMAT},
    {STATUS_RESERVED_65, JARN_ERR_RESERVED_E029},
    {STATUS_ENCLAVE_REPORT_ISVSVN_OUT_OF_DATE, JARN_ERR_QE_ISVSVN_OUT_OF_DATE},
    {STATUS_RESERVED_73, JARN_ERR_RESERVED_E02B},
    {STATUS_TCB_INFO_EXPIRED, JARN_ERR_TCBINFO_EXPIRED},
    {STATUS_ENCLAVE_IDENTITY_INVALID_SIGNATURE, JARN_ERR_QEIDENTITY_INVALID_SIGNATURE},
    {STATUS_PCK_CERT_CHAIN_EXPIRED, JARN_ERR_PCK_CERT_CHAIN_EXPIRED},
    {STATUS_CRL_EXPIRED, JARN_ERR_CRL_EXPIRED},
    {STATUS_SIGNING_CERT_CHAIN_EXPIRED, JARN_ERR_SIGNING_CERT_CHAIN_EXPIRED},
    {STATUS_ENCLAVE_IDENTITY_EXPIRED, JARN_ERR_QEIDENTITY_EXPIRED},
};

// The array length is deduced, so tables of different sizes share this one search.
template <size_t N>
bool contains(const std::array<uint32_t, N>& values, uint32_t status)
{
    return std::find(values.begin(), values.end(), status) != values.end();
}

// Keep the declared length equal to the number of values. Too small does not compile, but too
// large fills the rest with 0, which would then count as a member; in expiryStatuses that would
// make status 0 an expiry.
constexpr std::array<uint32_t, 21> completedStatuses{0,  6,  18, 21, 32, 45, 46, 47, 48, 55, 57,
                                                     60, 65, 71, 73, 75, 76, 78, 79, 80, 81};
constexpr std::array<uint32_t, 5> expiryStatuses{STATUS_TCB_INFO_EXPIRED, STATUS_PCK_CERT_CHAIN_EXPIRED,
                                                 STATUS_CRL_EXPIRED, STATUS_SIGNING_CERT_CHAIN_EXPIRED,
                                                 STATUS_ENCLAVE_IDENTITY_EXPIRED};
// This table and the next two have no value in common, so the order in which verdictFromStatus
// tries them does not affect the result.
constexpr std::array<uint32_t, 4> outOfDateStatuses{45, 65, 71, 73};
constexpr std::array<uint32_t, 6> invalidSignatureStatuses{21, 32, 55, 57, 60, 76};
// Only 46 of these is also in completedStatuses; for 11, 16, 27 and 43 the revoked verdict comes
// with a verification that does not count as completed.
constexpr std::array<uint32_t, 5> revokedStatuses{11, 16, 27, 43, 46};

} // namespace

EnclaveError statusToEnclaveError(uint32_t status) noexcept
{
    const auto found = std::find_if(std::begin(errorByStatus), std::end(errorByStatus),
                                    [status](const auto& entry) { return entry.first == status; });
    // The fallback is an error and not success, so a status without an entry cannot pass as
    // JARN_SUCCESS.
    return found != std::end(errorByStatus) ? found->second : JARN_ERR_UNEXPECTED;
}

Verdict verdictFromStatus(uint32_t status) noexcept
{
    if (status == STATUS_OK) {
        return JARN_VERDICT_OK;
    }
    if (status == STATUS_TCB_CONFIGURATION_NEEDED) {
        return JARN_VERDICT_CONFIG_NEEDED;
    }
    if (contains(outOfDateStatuses, status)) {
        return JARN_VERDICT_OUT_OF_DATE;
    }
    if (status == STATUS_TCB_OUT_OF_DATE_CONFIGURATION_NEEDED) {
        return JARN_VERDICT_OUT_OF_DATE_CONFIG_NEEDED;
    }
    if (contains(invalidSignatureStatuses, status)) {
        return JARN_VERDICT_INVALID_SIGNATURE;
    }
    if (contains(revokedStatuses, status)) {
        return JARN_VERDICT_REVOKED;
    }
    // Also reached by some completed statuses: 6 and 18 are in none of the verdict tables, so
    // completion alone does not promise a specific verdict.
    return JARN_VERDICT_UNSPECIFIED;
}

bool isCompletedVerification(uint32_t status) noexcept
{
    return contains(completedStatuses, status);
}

// The expiry statuses are a subset of the completed ones, and none of them is in a verdict table.
bool isExpiryStatus(uint32_t status) noexcept
{
    return contains(expiryStatuses, status);
}

} // namespace movra::zuv::enclave
