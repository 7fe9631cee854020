// What a certificate's basic constraints and key usage allow it to be, and what a certificate in
// each role may mark critical. Both extensions must be present once and decode; a certificate whose
// flags cannot be read fits no role.
#pragma once

#include "attestationparsers/x509/Certificate.h"

#include <cstddef>
#include <optional>
#include <span>

namespace movra::zuv::kivo {

// A CA that issues certificates and the CRL that revokes them (the root CA, the PCK platform and
// processor CAs): cA TRUE, keyCertSign and cRLSign in key usage, and no platform extension marked
// critical (only a PCK certificate's platform extension is acted on).
bool isIssuingCa(const tolm::parser::x509::Certificate& certificate);

// A certificate that is no CA (the PCK certificate, the TCB signing certificate): cA FALSE, no
// pathLenConstraint and no keyCertSign in key usage, which only a CA may have. Its platform
// extension may be critical, as the PCK certificate's is.
bool isEndEntity(const tolm::parser::x509::Certificate& certificate);

// The TCB signing certificate: an end entity that marks no platform extension critical.
bool isSigningEndEntity(const tolm::parser::x509::Certificate& certificate);

// The position, in a path given from its root down to its last certificate, of the first
// certificate whose pathLenConstraint is exceeded: more certificates that are not self-issued stand
// between it and the last certificate of the path than the constraint allows (the last certificate
// does not count, whether or not it is a CA). Absent when every constraint holds; a certificate
// without a decodable constraint constrains nothing here (isIssuingCa refuses its flags).
std::optional<size_t> exceededPathLength(std::span<const tolm::parser::x509::Certificate* const> path);

} // namespace movra::zuv::kivo
