#pragma once

namespace movra::zuv::enclave {

// The PEM text of the one root CA certificate this enclave trusts, fixed when the image is built.
extern const char* const TRUSTED_ROOT_CA_PEM;

} // namespace movra::zuv::enclave
