#pragma once

#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationparsers/json/TcbInfo.h"
#include "zuv/JarnTypes.h"

#include <cstdint>

namespace movra::zuv::enclave {

// jarnGetSupplementalDataSize: stores 120 behind a pointer that lies inside the enclave.
EnclaveError jarnGetSupplementalDataSize(uint32_t* size);

// Fills the 120-byte supplemental record (little-endian, at the offsets of SupplementalData) from a
// verified quote's PCK chain, TCB information, QE report ISV SVN and collateral. The record is
// zeroed first and zeroed again on any failure, so it is never handed back partly filled.
EnclaveError fillSupplementalData(const kivo::CertificateChain* pckChain, const tolm::parser::json::TcbInfo* tcbInfo,
                                  uint16_t qeReportIsvSvn, const CollateralRecord* collateral,
                                  int64_t earliestIssueDate, uint8_t* supplementalData);

} // namespace movra::zuv::enclave
