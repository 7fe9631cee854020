/*
 * Accepts an enclave identity when its signing chain passes against the trusted root and the root
 * CRL, the key of the chain's topmost certificate verifies its body, and the date check passes;
 * the first failing step gives the status.
 */
#include "attestationlibrary/verifiers/EnclaveIdentityVerifier.h"

namespace movra::zuv::kivo {

EnclaveIdentityVerifier::EnclaveIdentityVerifier(tolm::parser::VerifyCallCache* cache)
    : commonVerifier_(cache), signingChain_(cache)
{
}

Status EnclaveIdentityVerifier::verify(const EnclaveIdentity& identity, const CertificateChain& chain,
                                       const pckparser::CrlStore& rootCaCrl, const Certificate& trustedRoot,
                                       int64_t checkTime) const
{
    if (const Status status = signingChain_.verify(chain, rootCaCrl, trustedRoot); status != STATUS_OK) {
        return status;
    }
    // The topmost certificate is dereferenced without a null test, so this step must stay behind
    // the chain check.
    if (!commonVerifier_.verifySha256EcdsaSignature(identity.getSignature(), identity.getSignedBody(),
                                                    chain.getTopmostCertificate()->getPubKey(),
                                                    identity.signedPartOf())) {
        return STATUS_ENCLAVE_IDENTITY_INVALID_SIGNATURE;
    }
    return signedDocumentExpiry(chain, rootCaCrl, identity.getNextUpdate(), checkTime, STATUS_ENCLAVE_IDENTITY_EXPIRED);
}

} // namespace movra::zuv::kivo
