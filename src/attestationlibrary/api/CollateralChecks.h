#pragma once

// The checks behind the exported verification entry points, on inputs already decoded. An exported
// entry point decodes its texts in its own order, answering each decoding failure with its status,
// and then calls one of these; a caller that holds the decoded values already (the enclave's verify
// call) calls them directly and so decodes each input once. Each gives exactly the status its
// entry point gives for the same inputs once they have decoded. None throws on bad input.
#include "attestationlibrary/certificates/CertificateChain.h"
#include "attestationlibrary/quote/Quote.h"
#include "attestationlibrary/src/pckparser/crlstore/CrlStore.h"
#include "attestationparsers/json/EnclaveIdentity.h"
#include "attestationparsers/json/TcbInfo.h"
#include "attestationparsers/x509/PckCertificate.h"
#include "zuv/Status.h"

#include <cstdint>
#include <string>

namespace movra::zuv::kivo {

// A PCK chain of exactly three certificates against both CRLs (root CA CRL, PCK CRL) and the trusted
// root given as PEM text, at the check time.
Status checkPckCertificateChain(const CertificateChain& chain, const pckparser::CrlStore& rootCaCrl,
                                const pckparser::CrlStore& pckCrl, const std::string& trustedRootCaPem,
                                int64_t checkTime, tolm::parser::VerifyCallCache* cache);

// A TCB information document signed through an issuer chain of exactly two certificates, with the
// root CA CRL and the trusted root given as PEM text, at the check time.
Status checkTcbInfo(const tolm::parser::json::TcbInfo& tcbInfo, const CertificateChain& issuerChain,
                    const pckparser::CrlStore& rootCaCrl, const std::string& trustedRootCaPem, int64_t checkTime,
                    tolm::parser::VerifyCallCache* cache);

// An enclave identity document, as checkTcbInfo.
Status checkEnclaveIdentity(const EnclaveIdentity& identity, const CertificateChain& issuerChain,
                            const pckparser::CrlStore& rootCaCrl, const std::string& trustedRootCaPem,
                            int64_t checkTime, tolm::parser::VerifyCallCache* cache);

// A version-3 quote with its PCK certificate, PCK CRL, TCB information and, when not null, a QE
// identity that describes a quoting enclave. A PCK certificate whose flags are not those of an end
// entity gives STATUS_UNSUPPORTED_PCK_CERT_FORMAT, as one whose extensions do not decode.
Status checkQuote(const Quote& quote, const PckCertificate& pckCertificate, const pckparser::CrlStore& pckCrl,
                  const tolm::parser::json::TcbInfo& tcbInfo, const EnclaveIdentity* qeIdentity,
                  tolm::parser::VerifyCallCache* cache);

} // namespace movra::zuv::kivo
