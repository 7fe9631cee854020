/*
 * Issuer equality is written out rather than defaulted, so an attribute added to the record takes
 * no part until listed here.
 */
#include "attestationlibrary/src/pckparser/CrlRecords.h"

namespace movra::zuv::kivo::pckparser {

bool operator==(const CrlIssuer& left, const CrlIssuer& right)
{
    return left.commonName == right.commonName && left.countryName == right.countryName &&
           left.localityName == right.localityName && left.stateName == right.stateName &&
           left.organizationName == right.organizationName;
}

} // namespace movra::zuv::kivo::pckparser
