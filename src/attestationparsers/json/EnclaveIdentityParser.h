#pragma once

#include "attestationparsers/json/EnclaveIdentity.h"
#include "attestationparsers/json/JsonFieldReader.h"

#include <memory>
#include <string_view>

namespace movra::zuv::kivo {

// Parses an enclave identity document. Root members read (others ignored):
//   "signature": string of 128 hexadecimal digits, ECDSA P-256 r||s over serializeCompact(identity)
//   "qeIdentity": object, the identity; or, only when "qeIdentity" is absent, "enclaveIdentity"
// The identity's "version" (i32) selects EnclaveIdentityV1 (1) or EnclaveIdentityV2 (2).
class EnclaveIdentityParser {
public:
    static constexpr size_t SIGNATURE_HEX_LENGTH = 128;

    // The parsed identity (status STATUS_OK, signature set), owned by the caller. Throws
    // ParserException with STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT (62), _INVALID (63) or
    // _UNSUPPORTED_VERSION (64) at the first fault.
    std::unique_ptr<EnclaveIdentity> parse(std::string_view json);

private:
    tolm::parser::json::JsonFieldReader reader_;
};

} // namespace movra::zuv::kivo
