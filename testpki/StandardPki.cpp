/*
 * Issues a root, three certificates under it and a PCK certificate under the chosen CA, then hands
 * them back as one bundle. The chain methods join the stored certificates leaf first, with the
 * root last.
 */
#include "testpki/StandardPki.h"

namespace movra::zuv::testpki {

const IssuedCertificate& StandardPki::pckIssuerCa() const
{
    return pckIssuer == PckIssuer::PlatformCa ? platformCa : processorCa;
}

std::string StandardPki::pckChainPem() const
{
    return pemChain({pck, pckIssuerCa(), rootCa});
}

std::string StandardPki::tcbSigningChainPem() const
{
    return pemChain({tcbSigning, rootCa});
}

StandardPki makeStandardPki(const StandardPkiOptions& options)
{
    // The root comes first because the next three are issued from it.
    IssuedCertificate root = options.rootCa.selfSigned();
    IssuedCertificate platform = options.platformCa.issuedBy(root);
    IssuedCertificate processor = options.processorCa.issuedBy(root);
    IssuedCertificate tcb = options.tcbSigning.issuedBy(root);
    // A copy, since options is const; the CRL address set below replaces one given in options.pck.
    CertificateBuilder pckBuilder = options.pck;
    if (options.pckIssuer == PckIssuer::PlatformCa) {
        pckBuilder.spec.crlDistributionPoint = "https://pki.movra.example/zuv/pckcrl.crl?ca=platform";
    } else {
        pckBuilder.spec.crlDistributionPoint = "https://pki.movra.example/zuv/pckcrl.crl?ca=processor";
    }
    IssuedCertificate pck = pckBuilder.issuedBy(options.pckIssuer == PckIssuer::PlatformCa ? platform : processor);
    // Moved only now, because issuing the PCK certificate still needed its CA.
    return StandardPki{std::move(root), std::move(platform), std::move(processor),
                       std::move(tcb),  std::move(pck),      options.pckIssuer};
}

} // namespace movra::zuv::testpki
