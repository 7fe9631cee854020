// The trust anchor beside an enclave image: the host API's reader, under the names the tool uses.
#pragma once

#include "zuv/host/TrustAnchor.hpp"

namespace movra::zuv::tools::verify {

using host::readTrustAnchor;
using host::SAMPLE_ROOT_MARKER;
using host::TrustAnchor;

} // namespace movra::zuv::tools::verify
