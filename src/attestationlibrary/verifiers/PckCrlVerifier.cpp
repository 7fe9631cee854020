/*
 * Ties a CRL to the certificate that issued it and, when an issuer chain is supplied, ties that
 * chain to the trusted root. verifyWithIssuerChain first has verifyIssuerChain settle the chain's
 * shape and signatures, then runs verify with the topmost certificate as issuer, and compares
 * roots last. The signature and extension checks are delegated to the one CommonVerifier that the
 * object owns.
 */
#include "attestationlibrary/verifiers/PckCrlVerifier.h"

#include "attestationlibrary/src/pckparser/CrlIssuerConstants.h"
#include "attestationlibrary/verifiers/CertificateRoleFlags.h"
#include "attestationparsers/x509/CertificateConstants.h"

#include <openssl/obj_mac.h>

namespace movra::zuv::kivo {

namespace x509 = tolm::parser::x509;

// The header's extern declaration gives this const vector external linkage; without it, a const at
// namespace scope would be private to this translation unit.
const std::vector<int> REQUIRED_CRL_EXTENSIONS{NID_crl_number, NID_authority_key_identifier};

namespace {

// The two sides are different types, so the fields are compared one by one. A single differing
// text, such as the locality, is enough to reject the issuer.
bool sameTexts(const pckparser::CrlIssuer& issuer, const DistinguishedName& subject)
{
    return issuer.raw == subject.getRaw() && issuer.commonName == subject.getCommonName() &&
           issuer.countryName == subject.getCountryName() && issuer.organizationName == subject.getOrganizationName() &&
           issuer.localityName == subject.getLocalityName() && issuer.stateName == subject.getStateName();
}

bool isPckCaName(const DistinguishedName& name)
{
    return name == x509::PCK_PROCESSOR_CA_DN || name == x509::PCK_PLATFORM_CA_DN;
}

} // namespace

PckCrlVerifier::PckCrlVerifier() : PckCrlVerifier(std::make_unique<CommonVerifier>()) {}

PckCrlVerifier::PckCrlVerifier(tolm::parser::VerifyCallCache* cache)
    : PckCrlVerifier(std::make_unique<CommonVerifier>(cache))
{
}

PckCrlVerifier::PckCrlVerifier(std::unique_ptr<CommonVerifier> commonVerifier)
    : commonVerifier_(std::move(commonVerifier))
{
}

Status PckCrlVerifier::verify(const pckparser::CrlStore& crl, const Certificate& issuer) const
{
    if (!sameTexts(crl.getIssuer(), issuer.getSubject())) {
        return STATUS_CRL_UNKNOWN_ISSUER;
    }
    if (!commonVerifier_->hasRequiredExtensions(crl.getExtensions(), REQUIRED_CRL_EXTENSIONS)) {
        return STATUS_CRL_INVALID_EXTENSIONS;
    }
    // The signature comes after the name and extension checks, so a CRL that fails several of them
    // reports the earliest one's status.
    if (!commonVerifier_->verifyCrlSignature(crl, issuer)) {
        return STATUS_CRL_INVALID_SIGNATURE;
    }
    return STATUS_OK;
}

Status PckCrlVerifier::verifyIssuerChain(const CertificateChain& chain, const pckparser::CrlStore& crl) const
{
    const auto root = chain.findBySubject(x509::ROOT_CA_DN);
    if (!root) {
        return STATUS_ROOT_CA_NOT_IN_CRL_ISSUER_CHAIN;
    }
    if (commonVerifier_->verifyRootCaCertificate(*root) != STATUS_OK || !isIssuingCa(*root)) {
        return STATUS_CRL_ISSUER_CHAIN_INVALID;
    }
    const auto& crlIssuer = crl.getIssuer();
    if (crlIssuer == pckparser::ROOT_CA_ISSUER) {
        // The root was already found by subject, so a size of 1 means the chain holds that root
        // and nothing else. A root CRL delivered with an extra certificate is refused.
        return chain.size() == 1 ? STATUS_OK : STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT;
    }
    if (crlIssuer == pckparser::PCK_PLATFORM_CA_ISSUER || crlIssuer == pckparser::PCK_PROCESSOR_CA_ISSUER) {
        if (chain.size() != 2) {
            return STATUS_CRL_ISSUER_CHAIN_UNSUPPORTED_FORMAT;
        }
        const auto intermediate = chain.getTopmostCertificate();
        if (!intermediate) {
            return STATUS_INTERMEDIATE_CA_MISSING;
        }
        // The name is tested against both PCK CA names, not against the one the CRL names; verify
        // later compares the CRL's issuer with this certificate's subject.
        if (!isPckCaName(intermediate->getSubject()) ||
            commonVerifier_->verifyIntermediateCertificate(*intermediate, *root) != STATUS_OK ||
            !isIssuingCa(*intermediate)) {
            return STATUS_CRL_ISSUER_CHAIN_INVALID;
        }
        return STATUS_OK;
    }
    return STATUS_CRL_UNKNOWN_ISSUER;
}

Status PckCrlVerifier::verifyWithIssuerChain(const pckparser::CrlStore& crl, const CertificateChain& chain,
                                             const Certificate& trustedRoot) const
{
    if (const Status status = verifyIssuerChain(chain, crl); status != STATUS_OK) {
        return status;
    }
    // For a root CRL the chain has one certificate, so the issuer is the root itself; for a PCK
    // CRL it is the intermediate CA.
    const auto issuer = chain.getTopmostCertificate();
    if (!issuer) {
        return STATUS_CRL_UNKNOWN_ISSUER;
    }
    if (const Status status = verify(crl, *issuer); status != STATUS_OK) {
        return status;
    }
    // The trusted root must pass its own check before its signature is used as the reference for
    // the comparison below.
    if (trustedRoot.getSubject() != x509::ROOT_CA_DN ||
        commonVerifier_->verifyRootCaCertificate(trustedRoot) != STATUS_OK) {
        return STATUS_TRUSTED_ROOT_CA_INVALID;
    }
    const auto root = chain.getRootCertificate();
    if (!root) {
        return STATUS_ROOT_CA_MISSING;
    }
    return trustedRoot.getSignature().getRawDer() == root->getSignature().getRawDer() ? STATUS_OK
                                                                                      : STATUS_ROOT_CA_UNTRUSTED;
}

bool PckCrlVerifier::isIssuedByCa(const pckparser::CrlStore& crl) const
{
    // The search is case-sensitive and accepts the phrase at any position in the name.
    return crl.getIssuer().commonName.find(x509::CA_CN_PHRASE) != std::string::npos;
}

} // namespace movra::zuv::kivo
