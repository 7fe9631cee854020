#pragma once

#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationparsers/json/TcbInfo.h"
#include "zuv/JarnTypes.h"

#include <cstdint>

namespace movra::zuv::enclave {

// The earliest issue date and the earliest expiration date over the collateral's eight validity
// windows, in this order: root CA CRL, PCK CRL, PCK CRL issuer chain, the quote's PCK chain, TCB
// info issuer chain, QE identity issuer chain, TCB information, QE identity. Checks no signature.
// The QE identity must be of version 2 and name a quoting enclave ("id" "QE"), else
// JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT. Both outputs are 0 unless the call succeeds.
EnclaveError findCollateralDates(const kivo::CertificateChain* pckChain, const tolm::parser::json::TcbInfo* tcbInfo,
                                 const CollateralRecord* collateral, int64_t* earliestIssueDate,
                                 int64_t* earliestExpirationDate);

// The collateral expiration status at the check date from the two dates above: 1 when some item
// has expired (the earliest expiration date is at or before the check date) or when the check date
// comes before some item was issued, so that an early check date cannot make collateral look
// current; otherwise 0.
uint32_t collateralExpirationStatusAt(int64_t earliestIssueDate, int64_t earliestExpirationDate,
                                      int64_t checkDate) noexcept;

} // namespace movra::zuv::enclave
