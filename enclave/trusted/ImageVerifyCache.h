#pragma once

#include "attestationparsers/CrossCallCache.h"

namespace movra::zuv::enclave {

// The image's cache of what verify calls decoded and checked, kept from one call to the next with
// the bounds the image was loaded with; null when the image was loaded with the cache off. Made at
// the first verify call, released when the image is unloaded.
tolm::parser::CrossCallCache* imageVerifyCache();

} // namespace movra::zuv::enclave
