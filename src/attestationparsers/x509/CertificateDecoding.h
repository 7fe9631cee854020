// The two decoders behind Certificate's PEM constructor, declared here for the constructor and for
// the tests that hold them against each other.
//
// The full decoder reads the certificate with OpenSSL's certificate decoder, which also builds a
// public key object from the subject public key (a costly step whose result nothing here uses).
// The fast decoder reads the certificates this system issues, and only those, with a strict DER
// walk of its own and OpenSSL's decoders for the parts it keeps (names, times, extensions); for a
// text it takes it gives exactly the certificate the full decoder gives, and it declines every
// other text.
#pragma once

#include "attestationparsers/x509/Certificate.h"

#include <optional>
#include <string>

namespace movra::zuv::tolm::parser::x509 {

// The certificate of the first PEM block, when that block is labelled CERTIFICATE, its DER is
// strict and complete and of the profile below, and every field converts as the full decoder
// converts it (including the required extensions being present); absent otherwise. Throws
// nothing caused by the input. On success the OpenSSL error queue holds what the full decoder's
// field readers would have left on it; on failure it may hold anything.
//
// The profile is listed rule by rule, each with its test rows, in CertificateFastDecodeProfile.md
// beside this file.
std::optional<Certificate> decodeCertificateFast(const std::string& pem, VerifyCallCache* cache);
// The same without a verify call's cache.
std::optional<Certificate> decodeCertificateFast(const std::string& pem);

// The certificate of the first PEM block read with OpenSSL's certificate decoder, as the PEM
// constructor reads it without a cache. Throws as the PEM constructor.
Certificate decodeCertificateFull(const std::string& pem);

} // namespace movra::zuv::tolm::parser::x509
