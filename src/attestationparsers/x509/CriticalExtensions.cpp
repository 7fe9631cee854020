/*
 * Sorts extensions by whether the verifiers act on them and keeps a refusal text for the first
 * critical one they do not. A caller passes each extension to note in certificate order, then
 * reads refusal.
 */
#include "attestationparsers/x509/CriticalExtensions.h"

#include "attestationparsers/x509/ZuvExtensionOids.h"

#include <openssl/objects.h>

#include <algorithm>

namespace movra::zuv::tolm::parser::x509 {

bool isProcessedExtension(const Extension& extension)
{
    switch (extension.getNid()) {
    case NID_basic_constraints:
    case NID_key_usage:
        return true;
    // Every object unknown to OpenSSL shares NID_undef, so only the dotted name can single out the
    // platform extension.
    case NID_undef:
        return extension.getName() == ZUV_EXTENSION_OID;
    default:
        return false;
    }
}

bool hasCriticalPlatformExtension(std::span<const Extension> extensions)
{
    return std::ranges::any_of(extensions, [](const Extension& extension) {
        return extension.isCritical() && extension.getNid() == NID_undef && extension.getName() == ZUV_EXTENSION_OID;
    });
}

void CriticalExtensionCheck::note(const Extension& extension)
{
    // Once a refusal is held, later extensions leave it unchanged.
    if (extension.isCritical() && !refusal_ && !isProcessedExtension(extension)) {
        refusal_ = "Unsupported critical extension [" + extension.getName() + "]";
    }
}

const std::optional<std::string>& CriticalExtensionCheck::refusal() const
{
    return refusal_;
}

} // namespace movra::zuv::tolm::parser::x509
