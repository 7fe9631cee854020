/*
 * Turns the JSON text into an identity object and throws at the first fault. The root signature
 * and the identity object are found first, then the version picks the class whose constructor
 * reads the rest, and the signature is attached only after that read succeeded. The signature is
 * decoded here but not verified.
 */
#include "attestationparsers/json/EnclaveIdentityParser.h"

#include "attestationparsers/json/EnclaveIdentityV1.h"
#include "attestationparsers/json/EnclaveIdentityV2.h"
#include "attestationparsers/json/ParserException.h"

namespace movra::zuv::kivo {

using tolm::parser::json::JsonFieldReader;

std::unique_ptr<EnclaveIdentity> EnclaveIdentityParser::parse(std::string_view json)
{
    if (!reader_.parse(json)) {
        throw ParserException(STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT);
    }

    const rapidjson::Value* signature = reader_.getField("signature");
    if (signature == nullptr) {
        throw ParserException(STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT);
    }
    // A signature of the wrong type or length is invalid content, whereas a missing one above
    // counts as an unsupported format.
    if (!signature->IsString() || signature->GetStringLength() != SIGNATURE_HEX_LENGTH) {
        throw ParserException(STATUS_ENCLAVE_IDENTITY_INVALID);
    }
    // A non-hexadecimal digit gives an empty signature, which no signature check accepts.
    const Bytes signatureBytes =
        tolm::parser::json::decodeHex(std::string_view(signature->GetString(), signature->GetStringLength()));

    const rapidjson::Value* identity = reader_.getField("qeIdentity");
    // A qeIdentity that is present but not an object gets no fallback and fails the next check.
    if (identity == nullptr) {
        identity = reader_.getField("enclaveIdentity");
    }
    if (identity == nullptr || !identity->IsObject()) {
        throw ParserException(STATUS_ENCLAVE_IDENTITY_INVALID);
    }

    const auto version = JsonFieldReader::getIntField(*identity, "version");
    if (!version.ok) {
        throw ParserException(STATUS_ENCLAVE_IDENTITY_INVALID);
    }
    std::unique_ptr<EnclaveIdentity> parsed;
    switch (version.value) {
    case 1:
        parsed = std::make_unique<EnclaveIdentityV1>(*identity);
        break;
    case 2:
        parsed = std::make_unique<EnclaveIdentityV2>(*identity);
        break;
    default:
        throw ParserException(STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_VERSION);
    }
    // The constructors report document faults through their status, so it becomes an exception
    // here.
    if (parsed->getStatus() != STATUS_OK) {
        throw ParserException(parsed->getStatus());
    }
    parsed->setSignature(signatureBytes);
    return parsed;
}

} // namespace movra::zuv::kivo
