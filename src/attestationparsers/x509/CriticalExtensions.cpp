/*
 * Decides which critical extensions are acceptable: each noted extension is tested, and the first
 * unprocessed one leaves the refusal message.
 */
#include "attestationparsers/x509/CriticalExtensions.h"

#include "attestationparsers/x509/ZuvExtensionOids.h"

#include <openssl/objects.h>

namespace movra::zuv::tolm::parser::x509 {

bool isProcessedExtension(const Extension& extension)
{
    switch (extension.getNid()) {
    case NID_basic_constraints:
    case NID_key_usage:
        return true;
    // Extensions unknown to OpenSSL share this nid, so the name must tell them apart.
    case NID_undef:
        return extension.getName() == ZUV_EXTENSION_OID;
    default:
        return false;
    }
}

void CriticalExtensionCheck::note(const Extension& extension, bool critical)
{
    // A refusal already set is kept, so later extensions cannot replace it.
    if (critical && !refusal_ && !isProcessedExtension(extension)) {
        refusal_ = "Unsupported critical extension [" + extension.getName() + "]";
    }
}

const std::optional<std::string>& CriticalExtensionCheck::refusal() const
{
    return refusal_;
}

} // namespace movra::zuv::tolm::parser::x509
