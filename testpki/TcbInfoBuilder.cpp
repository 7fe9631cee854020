/*
 * Builds a TCB info JSON document from plain fields, with edits applied at three depths: the tcb
 * object, its level and the whole body. Both build and signedBody start from tcbInfoObject, so
 * with unchanged fields they work on the same body.
 */
#include "testpki/TcbInfoBuilder.h"

#include <cstdio>

namespace movra::zuv::testpki {

namespace {

std::string componentName(size_t component)
{
    char name[32];
    // Numbers are padded to two digits: 1 gives "zuvtcbcomp01zusvn" and 16 gives
    // "zuvtcbcomp16zusvn".
    std::snprintf(name, sizeof name, "zuvtcbcomp%02zusvn", component);
    return name;
}

JsonValue levelObject(const TcbLevelSpec& spec, uint32_t version)
{
    // A replacement is used as it is; the spec's other fields and edits are then ignored.
    if (spec.replacement) {
        return *spec.replacement;
    }
    JsonValue tcb = JsonValue::object();
    for (size_t i = 0; i < spec.components.size(); ++i) {
        tcb.add(componentName(i + 1), JsonValue::number(spec.components[i]));
    }
    tcb.add("pcesvn", JsonValue::number(spec.pceSvn));
    // Must run before tcb is moved into the level; levelEdits run later, on the level that already
    // contains it.
    spec.tcbEdits.applyTo(tcb);

    JsonValue level = JsonValue::object();
    level.add("tcb", std::move(tcb));
    // Version 1 names the status "status" and has neither date nor advisories; other versions use
    // "tcbStatus".
    if (version == 1) {
        level.add("status", JsonValue::string(spec.status));
    } else {
        level.add("tcbDate", JsonValue::string(spec.tcbDate));
        level.add("tcbStatus", JsonValue::string(spec.status));
        // An unset list leaves the member out, while a set but empty one still adds it.
        if (spec.advisoryIds) {
            level.add("advisoryIDs", JsonValue::stringArray(*spec.advisoryIds));
        }
    }
    spec.levelEdits.applyTo(level);
    return level;
}

} // namespace

TcbLevelSpec TcbLevelSpec::uniform(uint32_t componentSvn, uint32_t pceSvn, std::string status)
{
    TcbLevelSpec spec;
    spec.components.fill(componentSvn);
    spec.pceSvn = pceSvn;
    spec.status = std::move(status);
    return spec;
}

TcbInfoBuilder::TcbInfoBuilder(uint32_t documentVersion) : version(documentVersion)
{
    // Two default levels, the higher one first; levels are written in vector order without
    // sorting.
    levels.push_back(TcbLevelSpec::uniform(5, 7, "UpToDate"));
    levels.push_back(TcbLevelSpec::uniform(4, 6, "OutOfDate"));
}

JsonValue TcbInfoBuilder::tcbInfoObject() const
{
    JsonValue body = JsonValue::object();
    body.add("version", JsonValue::number(version));
    body.add("issueDate", JsonValue::string(issueDate));
    body.add("nextUpdate", JsonValue::string(nextUpdate));
    body.add("fmspc", JsonValue::string(fmspc));
    body.add("pceId", JsonValue::string(pceId));
    if (version != 1) {
        body.add("tcbType", JsonValue::number(tcbType));
        body.add("tcbEvaluationDataNumber", JsonValue::number(tcbEvaluationDataNumber));
    }
    JsonValue levelArray = JsonValue::array();
    for (const TcbLevelSpec& spec : levels) {
        levelArray.elements().push_back(levelObject(spec, version));
    }
    body.add("tcbLevels", std::move(levelArray));
    // Applied last, so these edits can reach every member added above, including tcbLevels.
    options.bodyEdits.applyTo(body);
    return body;
}

std::string TcbInfoBuilder::build() const
{
    return buildSignedDocument("tcbInfo", tcbInfoObject(), options);
}

Bytes TcbInfoBuilder::signedBody() const
{
    return compactForm(tcbInfoObject());
}

} // namespace movra::zuv::testpki
