// A certificate from PEM, and the PCK platform extension of it.
//
// The basic constraints and key usage of a parsed certificate are decoded too.
//
// Input: one mode byte, then the data.
//   mode bit 0     0: the data is the PEM text; 1: the data is DER, wrapped into a PEM block here so
//                  that the mutations reach the ASN.1 decoding instead of the base64 layer
//   mode bits 1-2  ignored
//   mode bit 3     the PCK certificate is also read straight from the PEM text
// Only the exceptions the parsers document may leave them. The fast certificate decoder must decline
// the text or give exactly the full decoder's certificate, and the PEM constructor must give the
// full decoder's certificate or throw its exception with its message; a difference traps.
#include "FuzzSupport.h"
#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/x509/BasicConstraints.h"
#include "attestationparsers/x509/Certificate.h"
#include "attestationparsers/x509/KeyUsage.h"
#include "attestationparsers/x509/PckCertificate.h"
#include "testpki/checks/CertificateDecoderComparison.h"

#include <cstdio>
#include <cstdlib>

namespace {

namespace x509 = movra::zuv::tolm::parser::x509;
using movra::zuv::tolm::parser::FormatException;
using movra::zuv::tolm::parser::InvalidExtensionException;

void readPck(const x509::Certificate& certificate)
{
    try {
        const x509::PckCertificate pck(certificate);
        if (!(pck == pck)) {
            std::abort();
        }
        for (uint32_t component = 0; component < 16; ++component) {
            static_cast<void>(pck.getTcb().getComponentSvn(component));
        }
    } catch (const FormatException&) {
    } catch (const InvalidExtensionException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto input = movra::zuv::fuzz::splitMode(data, size);
    const std::string pem = (input.mode & 1) != 0 ? movra::zuv::fuzz::pemOf("CERTIFICATE", input.data)
                                                  : movra::zuv::fuzz::textOf(input.data);

    const movra::zuv::testpki::DecoderComparison comparison = movra::zuv::testpki::compareCertificateDecoders(pem);
    if (!comparison.mismatch.empty()) {
        std::fprintf(stderr, "certificate decoders disagree: %s\n", comparison.mismatch.c_str());
        __builtin_trap();
    }

    try {
        const x509::Certificate certificate(pem);
        if (!(certificate == certificate) || certificate.getPem() != pem) {
            std::abort();
        }
        static_cast<void>(x509::findBasicConstraints(certificate.getExtensions()));
        static_cast<void>(x509::findKeyUsage(certificate.getExtensions()));
        readPck(certificate);
    } catch (const FormatException&) {
    } catch (const InvalidExtensionException&) {
    }

    if ((input.mode & 8) != 0) {
        try {
            const x509::PckCertificate pck(pem);
            static_cast<void>(pck.getFmspc());
        } catch (const FormatException&) {
        } catch (const InvalidExtensionException&) {
        }
    }
    return 0;
}
