/*
 * Writes decoded supplemental facts as one JSON object, with members in a fixed order. Dates
 * appear both as text and as seconds, byte fields as hex, and the finished text is copied out
 * before the buffer goes away.
 */
#include "JsonWriting.h"
#include "zuv/host/HexText.hpp"
#include "zuv/host/Supplemental.hpp"
#include "zuv/host/UtcDate.hpp"

namespace movra::zuv::host {

namespace {

// The key "tcbLevelDate" also yields "tcbLevelDateSeconds", which gives readers the number without
// parsing the date text.
void dateMembers(json::Writer& writer, std::string_view key, int64_t seconds)
{
    json::member(writer, key, formatUtcDate(seconds));
    json::signedMember(writer, std::string(key) + "Seconds", seconds);
}

} // namespace

std::string supplementalFactsJson(const SupplementalFacts& facts)
{
    rapidjson::StringBuffer buffer;
    json::Writer writer(buffer);
    writer.StartObject();
    json::member(writer, "version", facts.version);
    dateMembers(writer, "earliestIssueDate", facts.earliestIssueDate);
    dateMembers(writer, "tcbLevelDate", facts.tcbLevelDate);
    json::member(writer, "pckCrlNumber", facts.pckCrlNumber);
    json::member(writer, "rootCaCrlNumber", facts.rootCaCrlNumber);
    json::member(writer, "tcbEvaluationDataNumber", facts.tcbEvaluationDataNumber);
    json::member(writer, "rootKeyId", toHex(facts.rootKeyId));
    json::member(writer, "ppid", toHex(facts.ppid));
    json::member(writer, "cpuSvn", toHex(facts.cpuSvn));
    json::member(writer, "pceSvn", facts.pceSvn);
    // The high byte goes first so that the hex reads like the number: 0x0102 becomes "0102".
    const uint8_t pceId[] = {static_cast<uint8_t>(facts.pceId >> 8), static_cast<uint8_t>(facts.pceId & 0xFFu)};
    json::member(writer, "pceId", toHex(pceId));
    writer.EndObject();
    return json::finished(buffer);
}

} // namespace movra::zuv::host
