/*
 * Defines the three CA names that a decoded CRL's issuer can be compared with. Each initializer is
 * positional and every field is a string, so two swapped values would still compile. Country comes
 * third here, although it stands last in the raw text.
 */
#include "attestationlibrary/src/pckparser/CrlIssuerConstants.h"

namespace movra::zuv::kivo::pckparser {

// Field order: raw, common name, country, organization, locality, state.
const CrlIssuer ROOT_CA_ISSUER{"CN=Movra ZUV Root CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US",
                               "Movra ZUV Root CA",
                               "US",
                               "Movra Corporation",
                               "Brolvik",
                               "CA"};
// Country, organization, locality and state match the root's, so the common name alone makes the
// comparison fail between them.
const CrlIssuer PCK_PLATFORM_CA_ISSUER{"CN=Movra ZUV PCK Platform CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US",
                                       "Movra ZUV PCK Platform CA",
                                       "US",
                                       "Movra Corporation",
                                       "Brolvik",
                                       "CA"};
const CrlIssuer PCK_PROCESSOR_CA_ISSUER{"CN=Movra ZUV PCK Processor CA, O=Movra Corporation, L=Brolvik, ST=CA, C=US",
                                        "Movra ZUV PCK Processor CA",
                                        "US",
                                        "Movra Corporation",
                                        "Brolvik",
                                        "CA"};

} // namespace movra::zuv::kivo::pckparser
