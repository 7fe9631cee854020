// The texts that the collateral entry points take, copied from a consistent collateral set so that
// a test can replace exactly one of them, and the calls that hand them over.
#pragma once

#include "attestationparsers/x509/Certificate.h"
#include "testpki/Collateral.h"
#include "zuv/QuoteVerification.h"

#include <string>

namespace movra::zuv::testpki {

// The arguments of zuvAttestationVerifyPCKCertificate: the PCK chain, crls[0], crls[1], the root.
struct PckChainInputs {
    std::string chain;
    std::string rootCaCrl;
    std::string pckCrl;
    std::string trustedRoot;

    explicit PckChainInputs(const Collateral& collateral)
        : chain(collateral.pckChain), rootCaCrl(collateral.rootCaCrl), pckCrl(collateral.pckCrl),
          trustedRoot(collateral.trustedRoot)
    {
    }

    uint32_t verify(const int64_t* expirationDate) const
    {
        const char* const crls[2] = {rootCaCrl.c_str(), pckCrl.c_str()};
        return zuvAttestationVerifyPCKCertificate(chain.c_str(), crls, trustedRoot.c_str(), expirationDate);
    }
    uint32_t verifyAt(int64_t checkTime) const { return verify(&checkTime); }
};

// The two signed documents, each verified by its own entry point with the same four arguments.
enum class SignedDocument {
    TcbInfo,    // zuvAttestationVerifyTCBInfo
    QeIdentity, // zuvAttestationVerifyEnclaveIdentity
};

inline const char* documentName(SignedDocument kind)
{
    return kind == SignedDocument::TcbInfo ? "TCB information" : "QE identity";
}

// The arguments of the entry point for one signed document: the document, its issuer chain, the
// root CA CRL and the trusted root.
struct SignedDocumentInputs {
    SignedDocument kind;
    std::string document;
    std::string chain;
    std::string rootCaCrl;
    std::string trustedRoot;

    SignedDocumentInputs(const Collateral& collateral, SignedDocument documentKind)
        : kind(documentKind),
          document(documentKind == SignedDocument::TcbInfo ? collateral.tcbInfo : collateral.qeIdentity),
          chain(documentKind == SignedDocument::TcbInfo ? collateral.tcbInfoIssuerChain
                                                        : collateral.qeIdentityIssuerChain),
          rootCaCrl(collateral.rootCaCrl), trustedRoot(collateral.trustedRoot)
    {
    }

    uint32_t verify(const int64_t* expirationDate) const
    {
        if (kind == SignedDocument::TcbInfo) {
            return zuvAttestationVerifyTCBInfo(document.c_str(), chain.c_str(), rootCaCrl.c_str(), trustedRoot.c_str(),
                                               expirationDate);
        }
        return zuvAttestationVerifyEnclaveIdentity(document.c_str(), chain.c_str(), rootCaCrl.c_str(),
                                                   trustedRoot.c_str(), expirationDate);
    }
    uint32_t verifyAt(int64_t checkTime) const { return verify(&checkTime); }
};

// The root CA once more, with the same name, serial and key as the collateral's: only its
// signature bytes differ (ECDSA signs with a fresh nonce).
inline IssuedCertificate reissuedRoot(const Collateral& collateral)
{
    const auto serial = tolm::parser::x509::Certificate::parse(collateral.pki.rootCa.pem).getSerialNumber();
    return CertificateBuilder::rootCa().key(collateral.pki.rootCa.keyPair).serial(serial).selfSigned();
}

} // namespace movra::zuv::testpki
