// What a certificate's basic constraints and key usage allow it to be, and what a certificate in
// each role may mark critical. Both extensions must be present once and decode; a certificate whose
// flags cannot be read fits no role.
#pragma once

#include "attestationparsers/x509/Certificate.h"

namespace movra::zuv::kivo {

// A CA that issues certificates and the CRL that revokes them (the root CA, the PCK platform and
// processor CAs): cA TRUE, keyCertSign and cRLSign in key usage, and no platform extension marked
// critical (only a PCK certificate's platform extension is acted on).
bool isIssuingCa(const tolm::parser::x509::Certificate& certificate);

// A certificate that is no CA (the PCK certificate, the TCB signing certificate): cA FALSE and no
// keyCertSign in key usage, which only a CA may assert. Its platform extension may be critical, as
// the PCK certificate's is.
bool isEndEntity(const tolm::parser::x509::Certificate& certificate);

// The TCB signing certificate: an end entity that marks no platform extension critical.
bool isSigningEndEntity(const tolm::parser::x509::Certificate& certificate);

} // namespace movra::zuv::kivo
