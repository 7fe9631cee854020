/*
 * Accepts a TCB information document in three steps that stop at the first failure: signing chain,
 * signature, expiry. The chain comes first because the later steps dereference its certificates
 * and the signature check uses its topmost key.
 */
#include "attestationlibrary/verifiers/TcbInfoVerifier.h"

namespace movra::zuv::kivo {

TcbInfoVerifier::TcbInfoVerifier(tolm::parser::VerifyCallCache* cache) : commonVerifier_(cache), signingChain_(cache) {}

Status TcbInfoVerifier::verify(const tolm::parser::json::TcbInfo& tcbInfo, const CertificateChain& chain,
                               const pckparser::CrlStore& rootCaCrl, const Certificate& trustedRoot,
                               int64_t checkTime) const
{
    if (const Status status = signingChain_.verify(chain, rootCaCrl, trustedRoot); status != STATUS_OK) {
        return status;
    }
    // The topmost certificate needs no null check here, since signingChain_.verify returns
    // STATUS_OK only when it is present.
    if (!commonVerifier_.verifySha256EcdsaSignature(tcbInfo.getSignature(), tcbInfo.getSignedBody(),
                                                    chain.getTopmostCertificate()->getPubKey(),
                                                    tcbInfo.signedPartOf())) {
        return STATUS_TCB_INFO_INVALID_SIGNATURE;
    }
    return signedDocumentExpiry(chain, rootCaCrl, tcbInfo.getNextUpdate(), checkTime, STATUS_TCB_INFO_EXPIRED);
}

} // namespace movra::zuv::kivo
