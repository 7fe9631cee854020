#pragma once

#include "attestationlibrary/quote/Quote.h"
#include "attestationparsers/json/EnclaveIdentity.h"
#include "zuv/Status.h"

namespace movra::zuv::kivo {

// Compares an enclave report body with the values an enclave identity accepts. Stateless.
class EnclaveReportVerifier {
public:
    virtual ~EnclaveReportVerifier() = default;

    // MISCSELECT and attributes under their masks, MRSIGNER, ISV product ID, then the identity's
    // rating of the ISV SVN: STATUS_OK, 66, 67, 69, 70, 46 (revoked) or 71 (any other rating).
    virtual Status verify(const EnclaveIdentity& identity, const EnclaveReportBody& report) const;
};

} // namespace movra::zuv::kivo
