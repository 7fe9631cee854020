/*
 * Turns the text of a TCB information document into an immutable value, optionally kept in a cache
 * for the length of a verify call. Both entry points end in decode, which checks members in a
 * fixed order and throws at the first fault. The decoded fields sit behind a shared pointer to
 * const, so the getters read one common record however often the value is copied. The text digest
 * is kept beside that record and is set only on the path that has a cache.
 */
#include "attestationparsers/json/TcbInfo.h"

#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/VerifyCallCache.h"

#include <string>

namespace movra::zuv::tolm::parser::json {

// The copy taken from the cached value duplicates the pointer to the fields and the digest, not
// the levels. Without a cache no digest is taken, so signedPartOf gives nothing for the result.
TcbInfo TcbInfo::parse(std::string_view json, VerifyCallCache* cache)
{
    if (cache == nullptr) {
        return decode(json);
    }
    return *shared(json, cache);
}

// Found by its text; one decoded anew takes the SHA-256 digest of its text, which names the check
// of its signed body, and is kept only when it has it.
std::shared_ptr<const TcbInfo> TcbInfo::shared(std::string_view json, VerifyCallCache* cache)
{
    if (cache == nullptr) {
        return std::make_shared<const TcbInfo>(decode(json));
    }
    if (std::shared_ptr<const TcbInfo> kept = cache->findSharedByText<TcbInfo>(json)) {
        return kept;
    }
    // Decoding comes first, so a malformed text throws before it is digested or kept. The digest
    // must be set before the value is handed over, since it is shared as const from then on.
    TcbInfo info = decode(json);
    info.textDigest_ = cache->digestOf(json);
    if (!info.textDigest_) {
        return std::make_shared<const TcbInfo>(std::move(info));
    }
    return cache->keepByText<TcbInfo>(json, std::move(info));
}

std::optional<SignedPartOf> TcbInfo::signedPartOf() const
{
    if (!textDigest_) {
        return std::nullopt;
    }
    return SignedPartOf{SignedPartOf::Part::TCB_INFO_BODY, *textDigest_};
}

// The order of the checks decides which fault is reported when a document has several. Everything
// is gathered in a local record, so a throw at any point discards what was read.
TcbInfo TcbInfo::decode(std::string_view json)
{
    JsonFieldReader reader;
    if (!reader.parse(json)) {
        throw FormatException("Could not parse TCB info JSON");
    }

    const rapidjson::Value* tcbInfoValue = reader.getField("tcbInfo");
    if (tcbInfoValue == nullptr) {
        throw FormatException("Missing [tcbInfo] field of TCB info JSON");
    }
    if (!tcbInfoValue->IsObject()) {
        throw FormatException("[tcbInfo] field of TCB info JSON should be an object");
    }
    // Refers into the document owned by reader, so it is usable only within this function; the
    // values kept are copied or decoded out of it.
    const rapidjson::Value& body = *tcbInfoValue;

    // Only presence is tested here. Type and length are checked after "pceId", so a missing
    // signature is reported before a bad version, but one of the wrong length after it.
    const rapidjson::Value* signatureValue = reader.getField("signature");
    if (signatureValue == nullptr) {
        throw InvalidExtensionException("Missing [signature] field of TCB info JSON");
    }

    Fields fields;
    const auto version = JsonFieldReader::getUintField(body, "version");
    if (!version.ok) {
        throw InvalidExtensionException("Could not parse [version] field of TCB info JSON to integer");
    }
    fields.version = static_cast<int32_t>(version.value);
    // Compares the unsigned value, not the converted one: 4294967295 is stored above as -1, yet is
    // refused here and reported as written. A negative number has already failed getUintField.
    if (version.value != static_cast<uint32_t>(VERSION_1) && version.value != static_cast<uint32_t>(VERSION_2)) {
        throw InvalidExtensionException("Unsupported version[" + std::to_string(version.value) +
                                        "] value for field of TCB info JSON. Supported versions is [" +
                                        std::to_string(VERSION_1) + " | " + std::to_string(VERSION_2) + "]");
    }

    if (!JsonFieldReader::isDateField(body, "issueDate")) {
        throw InvalidExtensionException("[issueDate] field of TCB info JSON should be ISO formatted date");
    }
    if (!JsonFieldReader::isDateField(body, "nextUpdate")) {
        throw InvalidExtensionException("[nextUpdate] field of TCB info JSON should be ISO formatted date");
    }
    // The ok flags need no check, because isDateField has accepted the same members by the same
    // parseIsoDate rule.
    fields.issueDate = JsonFieldReader::getDateField(body, "issueDate").value;
    fields.nextUpdate = JsonFieldReader::getDateField(body, "nextUpdate").value;

    auto fmspc = JsonFieldReader::getHexBytesField(body, "fmspc", FMSPC_HEX_LENGTH);
    if (!fmspc.ok) {
        throw InvalidExtensionException("Could not parse [fmspc] field of TCB info JSON to bytes");
    }
    fields.fmspc = std::move(fmspc.value);

    auto pceId = JsonFieldReader::getHexBytesField(body, "pceId", PCE_ID_HEX_LENGTH);
    if (!pceId.ok) {
        throw InvalidExtensionException("Could not parse [pceId] field of TCB info JSON to bytes");
    }
    fields.pceId = std::move(pceId.value);

    // Decoded by hand because getHexBytesField would refuse a non-hexadecimal digit, while here
    // only a wrong type or length fails the parse.
    if (!signatureValue->IsString() || signatureValue->GetStringLength() != SIGNATURE_HEX_LENGTH) {
        throw InvalidExtensionException("Could not parse [signature] field of TCB info JSON to bytes");
    }
    // A non-hexadecimal digit gives an empty signature, which no signature check accepts.
    fields.signature = decodeHex(std::string_view(signatureValue->GetString(), signatureValue->GetStringLength()));

    const rapidjson::Value* levels = JsonFieldReader::findMember(body, "tcbLevels");
    if (levels == nullptr) {
        throw InvalidExtensionException("Missing [tcbLevels] field of TCB info JSON");
    }

    // In a version 1 document these two members are ignored even when present. Their fields stay
    // 0, and the getters throw instead of returning them.
    if (fields.version == VERSION_2) {
        const auto tcbType = JsonFieldReader::getIntField(body, "tcbType");
        if (!tcbType.ok) {
            throw InvalidExtensionException("Could not parse [tcbType] field of TCB info JSON to number");
        }
        fields.tcbType = tcbType.value;
        const auto evaluationDataNumber = JsonFieldReader::getUintField(body, "tcbEvaluationDataNumber");
        if (!evaluationDataNumber.ok) {
            throw InvalidExtensionException(
                "Could not parse [tcbEvaluationDataNumber] field of TCB info JSON to number");
        }
        fields.tcbEvaluationDataNumber = evaluationDataNumber.value;
    }

    if (!levels->IsArray() || levels->Empty()) {
        throw InvalidExtensionException("[tcbLevels] field of TCB info JSON should be a nonempty array");
    }
    for (auto element = levels->Begin(); element != levels->End(); ++element) {
        TcbLevel level(*element, fields.version);
        // The set refuses a level that its ordering treats as equal to one already held, and
        // insert then returns false in second.
        if (!fields.tcbLevels.insert(std::move(level)).second) {
            throw InvalidExtensionException("Detected duplicated TCB levels");
        }
    }

    // Built from the parsed object, not cut from the text, so whitespace in the document does not
    // matter: {"a": 1} gives {"a":1}.
    fields.signedBody = serializeCompact(body);
    TcbInfo info;
    info.fields_ = std::make_shared<const Fields>(std::move(fields));
    return info;
}

const TcbInfo::Fields& TcbInfo::fields() const noexcept
{
    // Stands in when fields_ is null, as in a default-constructed or moved-from value. Being
    // static, it lets getters return references that stay valid after the call.
    static const Fields empty;
    return fields_ ? *fields_ : empty;
}

int32_t TcbInfo::getVersion() const
{
    return fields().version;
}

int64_t TcbInfo::getIssueDate() const
{
    return fields().issueDate;
}

int64_t TcbInfo::getNextUpdate() const
{
    return fields().nextUpdate;
}

const Bytes& TcbInfo::getFmspc() const
{
    return fields().fmspc;
}

const Bytes& TcbInfo::getPceId() const
{
    return fields().pceId;
}

const TcbLevelSet& TcbInfo::getTcbLevels() const
{
    return fields().tcbLevels;
}

const Bytes& TcbInfo::getSignature() const
{
    return fields().signature;
}

const Bytes& TcbInfo::getSignedBody() const
{
    return fields().signedBody;
}

int32_t TcbInfo::getTcbType() const
{
    // Only version 1 throws; the empty default has version 0 and returns 0.
    if (fields().version == VERSION_1) {
        throw FormatException("TCB Type is not a valid field in TCB Info V1 structure");
    }
    return fields().tcbType;
}

uint32_t TcbInfo::getTcbEvaluationDataNumber() const
{
    if (fields().version == VERSION_1) {
        throw FormatException("TCB Evaluation Data Number is not a valid field in TCB Info V1 structure");
    }
    return fields().tcbEvaluationDataNumber;
}

} // namespace movra::zuv::tolm::parser::json
