// Holds the two certificate decoders (attestationparsers/x509/CertificateDecoding.h) against each
// other for one PEM text, for the tests and the certificate fuzz target.
#pragma once

#include <string>

namespace movra::zuv::testpki {

struct DecoderComparison {
    // The fast decoder gave a certificate.
    bool fastTaken = false;
    // The full decoder gave a certificate.
    bool fullDecoded = false;
    // Empty when the decoders agree; otherwise what differs.
    std::string mismatch;
};

// Runs the fast decoder, the full decoder and the PEM constructor on the text (without a verify
// call's cache). They agree when
// - the fast decoder throws nothing, and either declines or gives the full decoder's certificate:
//   operator== (to-be-signed bytes included, which the full decoder re-encodes), the PEM text and
//   both printed names alike, and the same OpenSSL error codes left on the thread's queue;
// - the PEM constructor gives the full decoder's certificate in the same way, or throws the
//   exception the full decoder throws, of the same type with the same message.
// The parsers' two documented exceptions are caught; any other leaves.
DecoderComparison compareCertificateDecoders(const std::string& pem);

} // namespace movra::zuv::testpki
