// The identity an enclave image declares: the build-time signer values, which the build of each
// image defines (zuv_add_enclave_image), and the fixed attributes of every simulated enclave.
#pragma once

#include "runtime/RuntimeAbi.h"

#include <cstdint>

namespace movra::zuv::runtime {

struct ImageSigner {
    std::uint8_t mrSigner[32];
    std::uint16_t isvProdId;
    std::uint16_t isvSvn;
};

// Defined by the identity source that zuv_add_enclave_image generates for each image.
extern const ImageSigner IMAGE_SIGNER;

// Attributes of every simulated enclave, 16 bytes: u64 flags 0x5 (initialised, 64-bit mode; not a
// debug enclave) and u64 extended features 0x3, both little-endian.
constexpr std::uint8_t IMAGE_ATTRIBUTES[16] = {0x05, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint32_t IMAGE_MISC_SELECT = 0;

// The identity reported to the host at start.
ZuvImageIdentity imageIdentity() noexcept;

} // namespace movra::zuv::runtime
