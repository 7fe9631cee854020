// Holds the two CRL decoders (the fast one of CrlFastDecoding.h, the full one of CrlDecoding.h)
// against each other for one PEM text, and the two signature checks of a CRL, for the tests and
// the CRL fuzz target.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace movra::zuv::testpki {

struct CrlDecoderComparison {
    // The fast decoder gave the fields.
    bool fastTaken = false;
    // The full decoder (parseCrlPem and readCrlFields) gave the fields.
    bool fullDecoded = false;
    // Empty when the decoders agree; otherwise what differs.
    std::string mismatch;
};

// Runs the fast decoder, the full decoder and CrlStore::parse on the text. They agree when
// - the fast decoder throws nothing, and either declines or gives every field the full decoder
//   gives, leaving the same OpenSSL error codes on the thread's queue;
// - the store parses exactly when the full decoder decodes, holds the full decoder's fields, takes
//   the fast decoder's signed part exactly when the fast decoder takes the text, and its getCrl()
//   gives a CRL for which X509_CRL_verify answers as for the full decoder's CRL;
// - for each key (certificate key bytes, 0x04 || X || Y) verifyCrlWithCertificateKey on the store
//   answers as X509_CRL_verify on the full decoder's CRL, without a verify call's cache and
//   twice with one.
CrlDecoderComparison compareCrlDecoders(const std::string& pem, const std::vector<std::vector<uint8_t>>& keys);

} // namespace movra::zuv::testpki
