#pragma once

#include "attestationlibrary/verifiers/TcbSigningChain.h"
#include "attestationparsers/json/TcbInfo.h"

namespace movra::zuv::kivo {

// A TCB information document is trusted when its signing chain is (TCBSigningChain), its signature
// verifies with the signing certificate's key, and nothing has expired at the check time.
class TcbInfoVerifier {
public:
    // A verify call's cache, when given, serves the signature checks; null checks everything anew.
    explicit TcbInfoVerifier(tolm::parser::VerifyCallCache* cache = nullptr);

    // STATUS_OK, a signing chain status, 21, then the expiry statuses 80, 79, 75.
    Status verify(const tolm::parser::json::TcbInfo& tcbInfo, const CertificateChain& chain,
                  const pckparser::CrlStore& rootCaCrl, const Certificate& trustedRoot, int64_t checkTime) const;

private:
    CommonVerifier commonVerifier_;
    TCBSigningChain signingChain_;
};

} // namespace movra::zuv::kivo
