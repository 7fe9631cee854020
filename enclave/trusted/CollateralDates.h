#pragma once

#include "attestationlibrary/certificates/CertificateChain.h"
#include "enclave/trusted/CallCollateral.h"
#include "zuv/JarnTypes.h"

#include <cstdint>

namespace movra::zuv::enclave {

// The earliest issue date and the earliest expiration date over the collateral's eight validity
// windows, in this order: root CA CRL, PCK CRL, PCK CRL issuer chain, the quote's PCK chain, TCB
// info issuer chain, QE identity issuer chain, TCB information, QE identity. Checks no signature.
// In this order: an issuer chain of the TCB information or the QE identity that did not parse gives
// JARN_ERR_INVALID_PCK_CERT; a QE identity that did not parse, is not of version 2 or does not name
// a quoting enclave ("id" "QE") JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT; TCB information that did not
// parse or is not of version 2 JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT; a CRL that did not decode
// JARN_ERR_CRL_UNSUPPORTED_FORMAT; a PCK CRL issuer chain that did not parse
// JARN_ERR_INVALID_PCK_CERT. Both outputs are 0 unless the call succeeds.
EnclaveError findCollateralDates(const kivo::CertificateChain* pckChain, const CallCollateral* collateral,
                                 int64_t* earliestIssueDate, int64_t* earliestExpirationDate);

// The collateral expiration status at the check date from the two dates above: 1 when some item
// has expired (the earliest expiration date is at or before the check date) or when the check date
// comes before some item was issued, so that an early check date cannot make collateral look
// current; otherwise 0.
uint32_t collateralExpirationStatusAt(int64_t earliestIssueDate, int64_t earliestExpirationDate,
                                      int64_t checkDate) noexcept;

} // namespace movra::zuv::enclave
