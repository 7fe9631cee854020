// A complete, consistent set of collateral for one quote: the standard PKI, both CRLs, a TCB
// information document and a QE identity document signed by the TCB signing certificate, the
// issuer chains, and a quote signed through the PCK certificate's key. By default everything
// verifies at DEFAULT_CHECK_TIME with an up-to-date platform; a test changes one thing to show
// one fault.
#pragma once

#include "testpki/CrlBuilder.h"
#include "testpki/EnclaveIdentityBuilder.h"
#include "testpki/PlatformExtensionBuilder.h"
#include "testpki/QuoteBuilder.h"
#include "testpki/StandardPki.h"
#include "testpki/TcbInfoBuilder.h"

#include <functional>
#include <string>

namespace movra::zuv::testpki {

// 2026-01-01T00:00:00Z: inside every default validity window.
inline constexpr int64_t DEFAULT_CHECK_TIME = 1'767'225'600;
// The documents' default dates: issued 2025-01-01, next update 2033-01-01 (the earliest expiry of
// the default collateral; certificates run to 2041, CRLs to 2034).
inline constexpr int64_t DEFAULT_DOCUMENT_ISSUE_DATE = 1'735'689'600;
inline constexpr int64_t DEFAULT_DOCUMENT_NEXT_UPDATE = 1'988'150'400;
// The attested enclave's ISV SVN in the default quote; its other report body fields are zero.
inline constexpr uint16_t DEFAULT_ENCLAVE_ISV_SVN = 1;

struct CollateralSpec {
    // The certificates; the PCK certificate's platform extension is written from `platform`.
    StandardPkiOptions pki;
    // When set, the PKI is built under this root instead of a new one (for example the root that
    // an enclave image was built to trust); pki.rootCa is then not used.
    std::optional<IssuedCertificate> root;
    PlatformFields platform;
    bool revokePck = false;
    bool revokeIntermediate = false;
    bool revokeTcbSigning = false;
    // Applied to each builder after its defaults, before it builds.
    std::function<void(CrlBuilder&)> editRootCaCrl;
    std::function<void(CrlBuilder&)> editPckCrl;
    std::function<void(TcbInfoBuilder&)> editTcbInfo;
    std::function<void(EnclaveIdentityBuilder&)> editQeIdentity;
    std::function<void(QuoteBuilder&)> editQuote;
};

struct Collateral {
    StandardPki pki;
    std::string rootCaCrl;
    std::string pckCrl;
    std::string tcbInfo;
    std::string qeIdentity;
    // PCK certificate + intermediate CA + root CA, as the quote carries it.
    std::string pckChain;
    // Intermediate CA + root CA.
    std::string pckCrlIssuerChain;
    // TCB signing certificate + root CA (also the QE identity's issuer chain).
    std::string tcbInfoIssuerChain;
    std::string qeIdentityIssuerChain;
    std::string trustedRoot;
    Bytes quote;
};

// The levels written by default: the platform's own TCB "UpToDate", then all zeros "OutOfDate".
std::vector<TcbLevelSpec> defaultTcbLevels(const PlatformFields& platform);

Collateral makeCollateral(const CollateralSpec& spec = {});

// A certificate and its key read back from PEM texts (a root written by zuv-testpki, say).
IssuedCertificate issuedCertificateFromPem(const std::string& certificatePem, const std::string& privateKeyPem);

} // namespace movra::zuv::testpki
