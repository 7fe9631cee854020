/*
 * Looks up decoded extensions by their OpenSSL identifier. missingRequiredExtensions asks only
 * whether each required identifier occurs, so a repeated one counts as present. findOnlyExtension
 * is stricter and gives null for a repeated identifier as well as for an absent one.
 */
#include "attestationparsers/x509/RequiredExtensions.h"

#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace movra::zuv::tolm::parser::x509 {

namespace {

struct RequiredExtension {
    int nid;
    const char* name;
};

// The extensions every certificate must carry, in the order in which missing ones are reported.
constexpr std::array<RequiredExtension, 5> REQUIRED_CERTIFICATE_EXTENSIONS = {{
    {NID_authority_key_identifier, "X509v3 Authority Key Identifier"},
    {NID_crl_distribution_points, "X509v3 CRL Distribution Points"},
    {NID_subject_key_identifier, "X509v3 Subject Key Identifier"},
    {NID_key_usage, "X509v3 Key Usage"},
    {NID_basic_constraints, "X509v3 Basic Constraints"},
}};

} // namespace

std::string missingRequiredExtensions(std::span<const Extension> extensions)
{
    std::string missing;
    // A list lacking only key usage and basic constraints gives "X509v3 Key Usage, X509v3 Basic
    // Constraints"; a complete one gives an empty string.
    for (const RequiredExtension& required : REQUIRED_CERTIFICATE_EXTENSIONS) {
        const bool present = std::any_of(extensions.begin(), extensions.end(), [&](const Extension& extension) {
            return extension.getNid() == required.nid;
        });
        if (!present) {
            missing += (missing.empty() ? "" : ", ");
            missing += required.name;
        }
    }
    return missing;
}

const Extension* findOnlyExtension(std::span<const Extension> extensions, int32_t nid)
{
    const auto hasNid = [nid](const Extension& extension) { return extension.getNid() == nid; };
    const auto found = std::find_if(extensions.begin(), extensions.end(), hasNid);
    // The end test comes first because std::next on the end iterator is undefined.
    if (found == extensions.end() || std::any_of(std::next(found), extensions.end(), hasNid)) {
        return nullptr;
    }
    // Points into the caller's list, so it is valid only as long as that list's storage is.
    return &*found;
}

} // namespace movra::zuv::tolm::parser::x509
