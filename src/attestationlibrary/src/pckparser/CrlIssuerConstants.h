// The issuer names of the PKI's CRLs, compared with the issuer of a decoded CRL (attributes only).
#pragma once

#include "attestationlibrary/src/pckparser/CrlRecords.h"

namespace movra::zuv::kivo::pckparser {

// CN=Movra ZUV Root CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US
extern const CrlIssuer ROOT_CA_ISSUER;
// CN=Movra ZUV PCK Platform CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US
extern const CrlIssuer PCK_PLATFORM_CA_ISSUER;
// CN=Movra ZUV PCK Processor CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US
extern const CrlIssuer PCK_PROCESSOR_CA_ISSUER;

} // namespace movra::zuv::kivo::pckparser
