// The fast CRL decoder behind CrlStore::parse. The full decoder (parseCrlPem and readCrlFields,
// CrlDecoding.h) builds OpenSSL's CRL object, which makes several small objects per revoked entry
// and frees them again. The fast decoder reads the CRLs this system's CAs issue, and only those,
// with a strict DER walk of its own and OpenSSL's decoders for the parts whose text it keeps
// (issuer, times, extensions); for a text it takes it gives exactly the fields the full decoder
// gives, and it declines every other text, which the full decoder then reads as before.
#pragma once

#include "attestationlibrary/src/pckparser/CrlRecords.h"

#include <optional>
#include <string>

namespace movra::zuv::kivo::pckparser {

// The fields of the first PEM block's CRL, when that block is labelled "X509 CRL", its DER is
// strict and complete and of the profile below, and every field converts as the full decoder
// converts it; absent otherwise. signedPart holds the TBSCertList's encoding, over which the
// signature is checked. Throws nothing caused by the input. The OpenSSL error queue is left as the
// call found it when the text is declined.
//
// The profile is listed rule by rule, each with its test rows, in CrlFastDecodeProfile.md beside
// this file.
std::optional<CrlFields> decodeCrlFast(const std::string& pem);

} // namespace movra::zuv::kivo::pckparser
