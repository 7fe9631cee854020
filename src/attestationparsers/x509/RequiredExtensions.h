// The extensions every certificate of the system must carry.
#pragma once

#include "attestationparsers/x509/Extension.h"

#include <span>
#include <string>

namespace movra::zuv::tolm::parser::x509 {

// The names of the required extensions (authority key identifier, CRL distribution points,
// subject key identifier, key usage, basic constraints, in this order) that none of the
// extensions is, joined by ", "; empty when all five are there.
std::string missingRequiredExtensions(std::span<const Extension> extensions);

// The one extension of the list with this NID; null when there is none or more than one (a
// certificate holds each extension at most once).
const Extension* findOnlyExtension(std::span<const Extension> extensions, int32_t nid);

} // namespace movra::zuv::tolm::parser::x509
