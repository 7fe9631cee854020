/*
 * Copies the image's signer constants and the fixed attributes into one value for the host;
 * nothing is cached, so each call returns the same identity.
 */
#include "runtime/ImageIdentity.h"

#include <cstring>

namespace movra::zuv::runtime {

ZuvImageIdentity imageIdentity() noexcept
{
    ZuvImageIdentity identity{};
    std::memcpy(identity.mrSigner, IMAGE_SIGNER.mrSigner, sizeof identity.mrSigner);
    std::memcpy(identity.attributes, IMAGE_ATTRIBUTES, sizeof identity.attributes);
    identity.miscSelect = IMAGE_MISC_SELECT;
    identity.isvProdId = IMAGE_SIGNER.isvProdId;
    identity.isvSvn = IMAGE_SIGNER.isvSvn;
    return identity;
}

} // namespace movra::zuv::runtime
