/*
 * Fills and hands out the state that both identity versions share. The common fields are read
 * first and completeRead then closes the read, so status_ turns to STATUS_OK only at that last
 * step. The signature and the text digest arrive later through their own setters and do not change
 * the status.
 */
#include "attestationparsers/json/EnclaveIdentity.h"

#include "attestationparsers/json/JsonFieldReader.h"

namespace movra::zuv::kivo {

using tolm::parser::json::JsonFieldReader;

// Members read before a failure keep their new values, and status_ is not touched here, so the
// caller has to turn false into a failure status.
bool EnclaveIdentity::readCommonFields(const rapidjson::Value& identity)
{
    const auto version = JsonFieldReader::getIntField(identity, "version");
    if (!version.ok) {
        return false;
    }
    version_ = version.value;

    // Not const, because calendarToTime takes the record by reference and rewrites it in
    // normalised form.
    auto issueDate = JsonFieldReader::getCalendarDateField(identity, "issueDate");
    if (!issueDate.ok) {
        return false;
    }
    issueDate_ = tolm::parser::json::calendarToTime(issueDate.value);
    auto nextUpdate = JsonFieldReader::getCalendarDateField(identity, "nextUpdate");
    if (!nextUpdate.ok) {
        return false;
    }
    nextUpdate_ = tolm::parser::json::calendarToTime(nextUpdate.value);

    // Each row binds a JSON name to the member it fills, and rows are read in this order. Lengths
    // count hexadecimal digits, so 8 digits become 4 bytes and 64 become 32.
    const struct {
        const char* name;
        size_t length;
        Bytes& target;
    } hexFields[] = {
        {"miscselect", MISCSELECT_HEX_LENGTH, miscselect_}, {"miscselectMask", MISCSELECT_HEX_LENGTH, miscselectMask_},
        {"attributes", ATTRIBUTES_HEX_LENGTH, attributes_}, {"attributesMask", ATTRIBUTES_HEX_LENGTH, attributesMask_},
        {"mrsigner", MRSIGNER_HEX_LENGTH, mrsigner_},
    };
    for (const auto& field : hexFields) {
        auto bytes = JsonFieldReader::getHexBytesField(identity, field.name, field.length);
        if (!bytes.ok) {
            return false;
        }
        field.target = std::move(bytes.value);
    }

    const auto isvProdId = JsonFieldReader::getUintField(identity, "isvprodid");
    if (!isvProdId.ok) {
        return false;
    }
    isvProdId_ = isvProdId.value;
    return true;
}

void EnclaveIdentity::completeRead(const rapidjson::Value& identity)
{
    // The whole object is serialised, so members that no getter exposes are part of the signed
    // bytes too.
    signedBody_ = tolm::parser::json::serializeCompact(identity);
    status_ = STATUS_OK;
}

void EnclaveIdentity::setSignature(const Bytes& signature)
{
    signature_ = signature;
}

void EnclaveIdentity::setTextDigest(const std::array<uint8_t, 32>& digest)
{
    textDigest_ = digest;
}

std::optional<tolm::parser::SignedPartOf> EnclaveIdentity::signedPartOf() const
{
    if (!textDigest_) {
        return std::nullopt;
    }
    return tolm::parser::SignedPartOf{tolm::parser::SignedPartOf::Part::ENCLAVE_IDENTITY_BODY, *textDigest_};
}

const Bytes& EnclaveIdentity::getSignedBody() const
{
    return signedBody_;
}

Bytes EnclaveIdentity::getSignature() const
{
    return signature_;
}

int64_t EnclaveIdentity::getIssueDate() const
{
    return issueDate_;
}

int64_t EnclaveIdentity::getNextUpdate() const
{
    return nextUpdate_;
}

const Bytes& EnclaveIdentity::getMiscselect() const
{
    return miscselect_;
}

const Bytes& EnclaveIdentity::getMiscselectMask() const
{
    return miscselectMask_;
}

const Bytes& EnclaveIdentity::getAttributes() const
{
    return attributes_;
}

const Bytes& EnclaveIdentity::getAttributesMask() const
{
    return attributesMask_;
}

const Bytes& EnclaveIdentity::getMrsigner() const
{
    return mrsigner_;
}

uint32_t EnclaveIdentity::getIsvProdId() const
{
    return isvProdId_;
}

int32_t EnclaveIdentity::getVersion() const
{
    return version_;
}

bool EnclaveIdentity::isValidAt(int64_t time) const
{
    // With issue date 1000 and next update 2000, 1000 is refused, 1001 and 2000 are accepted and
    // 2001 is refused. Before a read both bounds are 0, so no time passes.
    return issueDate_ < time && time <= nextUpdate_;
}

Status EnclaveIdentity::getStatus() const
{
    return status_;
}

} // namespace movra::zuv::kivo
