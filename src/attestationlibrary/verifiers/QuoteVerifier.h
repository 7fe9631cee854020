#pragma once

#include "attestationlibrary/quote/Quote.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationlibrary/verifiers/EnclaveReportVerifier.h"
#include "attestationparsers/json/TcbInfo.h"
#include "attestationparsers/x509/PckCertificate.h"

namespace movra::zuv::kivo {

using tolm::parser::x509::PckCertificate;

// SHA-256 of the attestation key followed by the QE authentication data: what the first half of
// the QE report data must hold. Empty if the digest fails.
std::vector<uint8_t> qeReportDataHash(const Quote& quote);

// Decides whether a quote is genuine and how current its platform is. Trusts its collateral: the
// chains, the collateral signatures and the dates are checked elsewhere before it runs.
class QuoteVerifier {
public:
    // A verify call's cache, when given, serves the keys; null builds every key anew.
    explicit QuoteVerifier(tolm::parser::VerifyCallCache* cache = nullptr) : cache_(cache) {}

    // The checks in order (PCK certificate, CRL issuer, revocation, FMSPC and PCE ID, QE report
    // signature, QE report data, attestation key, quote signature, QE identity, TCB level); the
    // first failing one gives its status. Without a usable QE identity: STATUS_QE_IDENTITY_MISSING.
    Status verify(const Quote& quote, const PckCertificate& pckCertificate, const pckparser::CrlStore& pckCrl,
                  const tolm::parser::json::TcbInfo& tcbInfo, const EnclaveIdentity* qeIdentity,
                  const EnclaveReportVerifier& enclaveReportVerifier) const;

    // The status of the first TCB level (greatest first) that the platform reaches in all sixteen
    // components and the PCE SVN: 0, 45, 46, 47, 48 (version 2 only) or 50; 49 when none matches.
    Status checkTcbLevel(const tolm::parser::json::TcbInfo& tcbInfo, const PckCertificate& pckCertificate) const;

private:
    tolm::parser::VerifyCallCache* cache_;
};

} // namespace movra::zuv::kivo
