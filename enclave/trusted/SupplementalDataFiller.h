#pragma once

#include "attestationlibrary/certificates/CertificateChain.h"
#include "enclave/trusted/CallCollateral.h"
#include "zuv/JarnTypes.h"

#include <cstdint>

namespace movra::zuv::enclave {

// jarnGetSupplementalDataSize: stores 120 behind a pointer that lies inside the enclave.
EnclaveError jarnGetSupplementalDataSize(uint32_t* size);

// Fills the 120-byte supplemental record (little-endian, at the offsets of SupplementalData) from a
// verified quote's PCK chain, QE report ISV SVN and decoded collateral (TCB information, QE
// identity, CRLs). The record is zeroed first and zeroed again on any failure, so it is never
// handed back partly filled.
EnclaveError fillSupplementalData(const kivo::CertificateChain* pckChain, uint16_t qeReportIsvSvn,
                                  const CallCollateral* collateral, int64_t earliestIssueDate,
                                  uint8_t* supplementalData);

} // namespace movra::zuv::enclave
