/*
 * Turns one JSON TCB level into a checked object and defines the order that sorts such levels. The
 * constructor picks a parser by document version; both parsers first test that the members they
 * need are there, then share the status and component steps, passing in the field name and the
 * texts allowed for their version. A failure at any step throws out of the constructor, so a
 * caller never holds a half-filled level. After that the object is only read, and the comparison
 * works through the same getters that callers use.
 */
#include "attestationparsers/json/TcbLevel.h"

#include "attestationparsers/ParserExceptions.h"

#include <string>

namespace movra::zuv::tolm::parser::json {

namespace {

const std::vector<std::string>& version1Statuses()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> statuses{"UpToDate", "OutOfDate", "ConfigurationNeeded", "Revoked"};
    return statuses;
}

const std::vector<std::string>& version2Statuses()
{
    // The combined text is accepted here alone: a version 1 level that carries it is refused.
    static const std::vector<std::string> statuses{"UpToDate", "OutOfDate", "ConfigurationNeeded", "Revoked",
                                                   "OutOfDateConfigurationNeeded"};
    return statuses;
}

std::string componentName(uint32_t component)
{
    // "zuvtcbcomp01svn" .. "zuvtcbcomp16svn"
    const std::string number = component < 10 ? "0" + std::to_string(component) : std::to_string(component);
    // The zero padding is part of the member name; without it components 1 to 9 would not be
    // found.
    return "zuvtcbcomp" + number + "svn";
}

} // namespace

TcbLevel::TcbLevel(const rapidjson::Value& level, int32_t version)
{
    switch (version) {
    case 1:
        parseVersion1(level);
        break;
    case 2:
        parseVersion2(level);
        break;
    default:
        throw InvalidExtensionException("Unsupported version of tcbLevel");
    }
}

void TcbLevel::parseVersion1(const rapidjson::Value& level)
{
    // The exact count, together with the two lookups below, leaves no room for a further member.
    if (!level.IsObject() || level.MemberCount() != 2) {
        throw FormatException("TCB level should be a JSON object having 2 members");
    }
    const rapidjson::Value* tcb = JsonFieldReader::findMember(level, "tcb");
    if (tcb == nullptr) {
        throw FormatException("TCB level JSON should has [tcb] field");
    }
    if (JsonFieldReader::findMember(level, "status") == nullptr) {
        throw FormatException("TCB level JSON should has [status] field");
    }
    parseStatus(level, "status", version1Statuses());
    parseTcbComponents(*tcb);
}

void TcbLevel::parseVersion2(const rapidjson::Value& level)
{
    if (!level.IsObject()) {
        throw FormatException("TCB level should be a JSON object");
    }
    const rapidjson::Value* tcb = JsonFieldReader::findMember(level, "tcb");
    if (tcb == nullptr) {
        throw FormatException("TCB level JSON should has [tcb] field");
    }
    if (JsonFieldReader::findMember(level, "tcbStatus") == nullptr) {
        throw FormatException("TCB level JSON should has [tcbStatus] field");
    }
    if (JsonFieldReader::findMember(level, "tcbDate") == nullptr) {
        throw FormatException("TCB level JSON should has [tcbDate] field");
    }
    // This test must come before the read below, which takes the value without looking at a
    // success flag.
    if (!JsonFieldReader::isDateField(level, "tcbDate")) {
        throw InvalidExtensionException("[tcbDate] field of TCB info JSON should be ISO formatted date");
    }
    tcbDate_ = JsonFieldReader::getDateField(level, "tcbDate").value;
    // Absence is fine and leaves the list empty, but a member that is present and cannot be read
    // as a list of strings fails the whole level.
    if (JsonFieldReader::findMember(level, "advisoryIDs") != nullptr) {
        auto advisoryIds = JsonFieldReader::getStringListField(level, "advisoryIDs");
        if (!advisoryIds.ok) {
            throw InvalidExtensionException("Could not parse [advisoryIDs] field of TCB info JSON to array");
        }
        advisoryIds_ = std::move(advisoryIds.value);
    }
    parseStatus(level, "tcbStatus", version2Statuses());
    parseTcbComponents(*tcb);
}

void TcbLevel::parseStatus(const rapidjson::Value& level, const char* fieldName,
                           const std::vector<std::string>& allowed)
{
    auto status = JsonFieldReader::getStringField(level, fieldName);
    if (!status.ok) {
        throw FormatException(std::string("TCB level [") + fieldName + "] JSON field should be a string");
    }
    // Stored before it is checked so that the error message can quote it. The match is exact, so
    // "uptodate" is refused.
    status_ = std::move(status.value);
    for (const std::string& text : allowed) {
        if (status_ == text) {
            return;
        }
    }
    throw InvalidExtensionException(std::string("TCB level [") + fieldName + "] JSON field has invalid value [" +
                                    status_ + "]");
}

void TcbLevel::parseTcbComponents(const rapidjson::Value& tcb)
{
    if (!tcb.IsObject()) {
        throw FormatException("[tcb] field of TCB level should be a JSON object");
    }
    // Values are appended in component order to an empty list, which is what makes index i hold
    // component i + 1.
    componentSvns_.clear();
    componentSvns_.reserve(COMPONENT_COUNT);
    for (uint32_t component = 1; component <= COMPONENT_COUNT; ++component) {
        const std::string name = componentName(component);
        const auto svn = JsonFieldReader::getUintField(tcb, name);
        if (!svn.ok) {
            throw FormatException("Could not parse [" + name + "] field of TCB level JSON to unsigned integer");
        }
        // A number above 255 is not refused but cut to its low byte: 300 (0x12C) is kept as 44
        // (0x2C).
        componentSvns_.push_back(static_cast<uint8_t>(svn.value & 0xFFU));
    }
    const auto pceSvn = JsonFieldReader::getUintField(tcb, "pcesvn");
    if (!pceSvn.ok) {
        throw FormatException("Could not parse [pcesvn] field of TCB level JSON to unsigned integer");
    }
    // Unlike the components, this number keeps its full width.
    pceSvn_ = pceSvn.value;
}

bool TcbLevel::isGreaterThan(const TcbLevel& other) const
{
    const Bytes& mine = getComponentSvns();
    const Bytes& theirs = other.getComponentSvns();
    // The first difference decides and later components no longer count: 2, 0 ranks above 1, 9.
    // Testing both sizes keeps the indexing inside the shorter list.
    for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
        if (mine[i] != theirs[i]) {
            return mine[i] > theirs[i];
        }
    }
    // The strict comparison gives false for equal levels, as std::set needs from its ordering.
    // Status, date and advisories take no part, so two levels that differ only in those count as
    // duplicates in the set.
    return getPceSvn() > other.getPceSvn();
}

uint8_t TcbLevel::getComponentSvn(uint32_t index) const
{
    // The second test covers a list with fewer than 16 entries, as a moved-from level may have.
    if (index >= COMPONENT_COUNT || index >= componentSvns_.size()) {
        throw FormatException("Invalid component SVN number [" + std::to_string(index) + "]. Should be less than " +
                              std::to_string(COMPONENT_COUNT));
    }
    return componentSvns_[index];
}

const Bytes& TcbLevel::getComponentSvns() const
{
    return componentSvns_;
}

uint32_t TcbLevel::getPceSvn() const
{
    return pceSvn_;
}

const std::string& TcbLevel::getStatus() const
{
    return status_;
}

int64_t TcbLevel::getTcbDate() const
{
    return tcbDate_;
}

const std::vector<std::string>& TcbLevel::getAdvisoryIds() const
{
    return advisoryIds_;
}

} // namespace movra::zuv::tolm::parser::json
