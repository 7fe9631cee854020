/*
 * Builds the three fixed CA names from the header's text constants, and searches a name's common
 * name for a phrase, which is also how the CA type is found.
 */
#include "attestationparsers/x509/CertificateConstants.h"

namespace movra::zuv::tolm::parser::x509 {

namespace {

DistinguishedName pkiName(std::string_view raw, std::string_view commonName)
{
    return DistinguishedName(std::string(raw), std::string(commonName), std::string(PKI_COUNTRY_NAME),
                             std::string(PKI_ORGANIZATION_NAME), std::string(PKI_LOCALITY_NAME),
                             std::string(PKI_STATE_NAME));
}

} // namespace

// These are initialised at run time, so a static initialiser in another source file cannot count
// on them being filled.
const DistinguishedName ROOT_CA_DN = pkiName(ROOT_CA_RAW_NAME, ROOT_CA_COMMON_NAME);
const DistinguishedName PCK_PLATFORM_CA_DN = pkiName(PCK_PLATFORM_CA_RAW_NAME, PCK_PLATFORM_CA_COMMON_NAME);
const DistinguishedName PCK_PROCESSOR_CA_DN = pkiName(PCK_PROCESSOR_CA_RAW_NAME, PCK_PROCESSOR_CA_COMMON_NAME);

bool commonNameContains(const DistinguishedName& name, std::string_view text)
{
    return name.getCommonName().find(text, 0) != std::string::npos;
}

std::optional<std::string> pckCaType(const DistinguishedName& pckIssuer)
{
    // The order decides when a common name holds both words: "Processor Platform CA" gives
    // "processor".
    if (commonNameContains(pckIssuer, PROCESSOR_CA_CN_PHRASE)) {
        return std::string(PROCESSOR_CA_TYPE);
    }
    if (commonNameContains(pckIssuer, PLATFORM_CA_CN_PHRASE)) {
        return std::string(PLATFORM_CA_TYPE);
    }
    return std::nullopt;
}

} // namespace movra::zuv::tolm::parser::x509
