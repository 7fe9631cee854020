#pragma once

#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationparsers/json/EnclaveIdentity.h"
#include "attestationparsers/json/TcbInfo.h"
#include "zuv/JarnTypes.h"
#include "zuv/Status.h"

#include <memory>
#include <optional>
#include <string>

namespace movra::zuv::enclave {

// A certificate chain of the collateral with the status its parse gave.
struct CollateralChain {
    kivo::CertificateChain chain{kivo::ISSUER_CHAIN_MAX_CERTIFICATES};
    Status status = STATUS_UNSUPPORTED_CERT_FORMAT;
    bool parsed() const noexcept { return status == STATUS_OK; }
};

// A CRL of the collateral and whether it decoded.
struct CollateralCrl {
    kivo::pckparser::CrlStore store;
    bool decoded = false;
};

// The collateral of one verify call, decoded once when the call starts and handed to every step
// (the collateral dates, the three collateral checks, the quote check, the supplemental data), so
// that no step turns the record back into text or decodes an item again. An item that does not
// decode is kept as such; each step answers it with its own error in its own order. The texts are
// the items without their NULs, for the checks that take the trusted root and texts.
class CallCollateral {
public:
    // Decodes every item of a record whose items passed the item check, each through the cache: an
    // item found there (decoded in this call or an earlier one from the same bytes) is not decoded
    // again. Throws only on resource exhaustion.
    CallCollateral(const CollateralRecord& record, tolm::parser::VerifyCallCache& cache);
    CallCollateral(const CallCollateral&) = delete;
    CallCollateral& operator=(const CallCollateral&) = delete;

    CollateralChain pckCrlIssuerChain;
    CollateralCrl rootCaCrl;
    CollateralCrl pckCrl;
    CollateralChain tcbInfoIssuerChain;
    // Null when the text does not parse as TCB information. Shared with the cache that holds it.
    std::shared_ptr<const tolm::parser::json::TcbInfo> tcbInfo;
    CollateralChain qeIdentityIssuerChain;
    // Null when the text does not parse as an enclave identity. Shared with the cache that holds it.
    std::shared_ptr<const kivo::EnclaveIdentity> qeIdentity;
};

} // namespace movra::zuv::enclave
