#include "attestationlibrary/verifiers/CommonVerifier.h"

#include "attestationlibrary/verifiers/SignaturePrimitives.h"

#include <openssl/err.h>

#include <algorithm>

namespace movra::zuv::kivo {

bool verifyWithCertificateKey(const tolm::parser::x509::Signature& signature, std::span<const uint8_t> data,
                              std::span<const uint8_t> certificateKeyBytes)
{
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
    return key.has_value() && verifyDerSignature(signature.getRawDer(), data, key->get());
}

bool verifyCrlWithCertificateKey(const pckparser::CrlStore& crl, std::span<const uint8_t> certificateKeyBytes)
{
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
    if (!key) {
        return false;
    }
    // X509_CRL_verify does not change the CRL; it only lacks a const parameter.
    const bool verified = X509_CRL_verify(const_cast<X509_CRL*>(&crl.getCrl()), key->get()) == 1;
    ERR_clear_error();
    return verified;
}

Status CommonVerifier::verifyRootCaCertificate(const Certificate& root) const
{
    if (root.getIssuer() != root.getSubject() ||
        !verifyWithCertificateKey(root.getSignature(), root.getInfo(), root.getPubKey())) {
        return STATUS_ROOT_CA_INVALID_ISSUER;
    }
    return STATUS_OK;
}

Status CommonVerifier::verifyIntermediateCertificate(const Certificate& intermediate, const Certificate& root) const
{
    if (intermediate.getIssuer() != root.getSubject() ||
        !verifyWithCertificateKey(intermediate.getSignature(), intermediate.getInfo(), root.getPubKey())) {
        return STATUS_INTERMEDIATE_CA_INVALID_ISSUER;
    }
    return STATUS_OK;
}

bool CommonVerifier::hasRequiredExtensions(const std::vector<pckparser::CrlExtension>& extensions,
                                           const std::vector<int>& requiredNids) const
{
    if (requiredNids.size() > extensions.size()) {
        return false;
    }
    return std::all_of(requiredNids.begin(), requiredNids.end(), [&](int nid) {
        return std::any_of(extensions.begin(), extensions.end(),
                           [nid](const pckparser::CrlExtension& extension) { return extension.nid == nid; });
    });
}

bool CommonVerifier::verifyCrlSignature(const pckparser::CrlStore& crl, const Certificate& issuer) const
{
    return verifyCrlWithCertificateKey(crl, issuer.getPubKey());
}

bool CommonVerifier::verifyCertificateSignature(const Certificate& certificate, const Certificate& issuer) const
{
    return verifyWithCertificateKey(certificate.getSignature(), certificate.getInfo(), issuer.getPubKey());
}

bool CommonVerifier::verifySha256EcdsaSignature(std::span<const uint8_t> rawSignature, std::span<const uint8_t> message,
                                                std::span<const uint8_t> certificateKeyBytes) const
{
    if (rawSignature.size() != RAW_SIGNATURE_SIZE) {
        return false;
    }
    const auto key = publicKeyFromCertificateBytes(certificateKeyBytes);
    return key.has_value() && verifyRawSignature(rawSignature, message, key->get());
}

} // namespace movra::zuv::kivo
