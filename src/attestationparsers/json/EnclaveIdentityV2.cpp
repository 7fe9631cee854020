/*
 * Reads a version 2 identity and rates an enclave's ISV SVN against its list of TCB levels. The
 * constructor reads the common fields, then the kind, the evaluation number and the levels, and
 * completes the read only when all of them succeeded. Levels keep the document's order, which
 * matters because getTcbStatus takes the first match. A single bad level fails the whole identity.
 */
#include "attestationparsers/json/EnclaveIdentityV2.h"

#include "attestationparsers/json/JsonFieldReader.h"

#include <optional>
#include <string_view>

namespace movra::zuv::kivo {

using tolm::parser::json::JsonFieldReader;

namespace {

// The TCB status of an exact text, or none for any other text.
std::optional<TcbStatus> tcbStatusFromText(std::string_view text)
{
    if (text == "UpToDate") {
        return TcbStatus::UpToDate;
    }
    if (text == "ConfigurationNeeded") {
        return TcbStatus::ConfigurationNeeded;
    }
    if (text == "OutOfDate") {
        return TcbStatus::OutOfDate;
    }
    if (text == "OutOfDateConfigurationNeeded") {
        return TcbStatus::OutOfDateConfigurationNeeded;
    }
    if (text == "Revoked") {
        return TcbStatus::Revoked;
    }
    return std::nullopt;
}

} // namespace

EnclaveIdentityV2::EnclaveIdentityV2(const rapidjson::Value& identity)
{
    if (!identity.IsObject()) {
        return; // stays STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT
    }
    // The readers only return false, so the status is set here; the common fields go first, and a
    // failure there skips the version 2 fields.
    if (!readCommonFields(identity) || !readVersionFields(identity)) {
        status_ = STATUS_ENCLAVE_IDENTITY_INVALID;
        return;
    }
    completeRead(identity);
}

bool EnclaveIdentityV2::readVersionFields(const rapidjson::Value& identity)
{
    const auto id = JsonFieldReader::getStringField(identity, "id");
    if (!id.ok) {
        return false;
    }
    if (id.value == "QE") {
        id_ = EnclaveKind::QE;
    } else if (id.value == "JARN") {
        id_ = EnclaveKind::JARN;
    } else {
        // An unknown kind fails the read instead of leaving id_ at its default, since
        // describesQuotingEnclave decides by it.
        return false;
    }

    const auto evaluationDataNumber = JsonFieldReader::getUintField(identity, "tcbEvaluationDataNumber");
    if (!evaluationDataNumber.ok) {
        return false;
    }
    tcbEvaluationDataNumber_ = evaluationDataNumber.value;
    return readTcbLevels(identity);
}

bool EnclaveIdentityV2::readTcbLevels(const rapidjson::Value& identity)
{
    const rapidjson::Value* levels = JsonFieldReader::findMember(identity, "tcbLevels");
    // An empty list is refused too, so after a complete read getTcbStatus has at least one level
    // to compare.
    if (levels == nullptr || !levels->IsArray() || levels->Empty()) {
        return false;
    }
    // Levels are gathered in a local vector, so tcbLevels_ stays unchanged when an element fails.
    std::vector<IdentityTcbLevel> read;
    read.reserve(levels->Size());
    for (auto element = levels->Begin(); element != levels->End(); ++element) {
        // findMember gives nothing for an element that is not an object, so the getters fail.
        const auto tcbDate = JsonFieldReader::getCalendarDateField(*element, "tcbDate");
        if (!tcbDate.ok) {
            return false;
        }
        const auto statusText = JsonFieldReader::getStringField(*element, "tcbStatus");
        if (!statusText.ok) {
            return false;
        }
        const rapidjson::Value* tcb = JsonFieldReader::findMember(*element, "tcb");
        if (tcb == nullptr || !tcb->IsObject()) {
            return false;
        }
        const auto isvSvn = JsonFieldReader::getUintField(*tcb, "isvsvn");
        if (!isvSvn.ok) {
            return false;
        }
        const std::optional<TcbStatus> status = tcbStatusFromText(statusText.value);
        if (!status) {
            return false;
        }
        read.push_back(IdentityTcbLevel{isvSvn.value, tcbDate.value, *status});
    }
    tcbLevels_ = std::move(read);
    return true;
}

uint32_t EnclaveIdentityV2::getTcbEvaluationDataNumber() const
{
    return tcbEvaluationDataNumber_;
}

const std::vector<IdentityTcbLevel>& EnclaveIdentityV2::getTcbLevels() const
{
    return tcbLevels_;
}

EnclaveKind EnclaveIdentityV2::getId() const
{
    return id_;
}

TcbStatus EnclaveIdentityV2::getTcbStatus(uint32_t isvSvn) const
{
    // The first level whose isvsvn is not above the given one decides, so in a list running from
    // highest to lowest the closest level wins. With levels 8 UpToDate and 5 OutOfDate, an ISV SVN
    // of 6 skips the first and gets OutOfDate.
    for (const IdentityTcbLevel& level : tcbLevels_) {
        if (level.isvsvn <= isvSvn) {
            return level.tcbStatus;
        }
    }
    // No level is low enough to match, so the enclave gets the harshest status: when the lowest
    // level is 5, an ISV SVN of 4 is Revoked.
    return TcbStatus::Revoked;
}

bool describesQuotingEnclave(const EnclaveIdentity& identity)
{
    // The cast gives null for an identity that carries no kind, such as version 1, and that counts
    // as a quoting enclave.
    const auto* withKind = dynamic_cast<const EnclaveIdentityV2*>(&identity);
    return withKind == nullptr || withKind->getId() == EnclaveKind::QE;
}

} // namespace movra::zuv::kivo
