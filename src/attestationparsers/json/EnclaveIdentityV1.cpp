/*
 * Reads a version 1 identity, whose single ISV SVN divides enclaves into current and outdated. The
 * constructor reads the common fields first, then that number, and completes the read only if both
 * succeed.
 */
#include "attestationparsers/json/EnclaveIdentityV1.h"

#include "attestationparsers/json/JsonFieldReader.h"

namespace movra::zuv::kivo {

using tolm::parser::json::JsonFieldReader;

EnclaveIdentityV1::EnclaveIdentityV1(const rapidjson::Value& identity)
{
    if (!identity.IsObject()) {
        return; // stays STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT
    }
    if (!readCommonFields(identity) || !readIsvSvn(identity)) {
        status_ = STATUS_ENCLAVE_IDENTITY_INVALID;
        return;
    }
    completeRead(identity);
}

bool EnclaveIdentityV1::readIsvSvn(const rapidjson::Value& object)
{
    const auto isvSvn = JsonFieldReader::getUintField(object, "isvsvn");
    if (!isvSvn.ok) {
        return false;
    }
    isvSvn_ = isvSvn.value;
    return true;
}

uint32_t EnclaveIdentityV1::getIsvSvn() const
{
    return isvSvn_;
}

TcbStatus EnclaveIdentityV1::getTcbStatus(uint32_t isvSvn) const
{
    // The minimum itself passes: with isvSvn_ at 5, an enclave at 4 is OutOfDate and one at 5 is
    // UpToDate.
    return isvSvn < isvSvn_ ? TcbStatus::OutOfDate : TcbStatus::UpToDate;
}

} // namespace movra::zuv::kivo
