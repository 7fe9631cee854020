/*
 * Turns the builder's fields into an enclave identity document. identityObject() lays out the
 * members for the chosen version and applies the body edits; build() hands that object on to be
 * signed and rendered, while signedBody() reduces it to its compact bytes. Both lay the object out
 * anew from the current fields, so they agree only if nothing is changed between the two calls.
 */
#include "testpki/EnclaveIdentityBuilder.h"

namespace movra::zuv::testpki {

namespace {

JsonValue levelObject(const IdentityLevelSpec& spec)
{
    // A replacement wins outright: the level's other fields and both of its edit lists are
    // ignored.
    if (spec.replacement) {
        return *spec.replacement;
    }
    JsonValue tcb = JsonValue::object();
    tcb.add("isvsvn", JsonValue::number(spec.isvsvn));
    // These edits must run before tcb is moved into the level. The level edits come last, so they
    // can still replace or remove the whole "tcb" member.
    spec.tcbEdits.applyTo(tcb);
    JsonValue level = JsonValue::object();
    level.add("tcb", std::move(tcb));
    level.add("tcbDate", JsonValue::string(spec.tcbDate));
    level.add("tcbStatus", JsonValue::string(spec.tcbStatus));
    spec.levelEdits.applyTo(level);
    return level;
}

} // namespace

IdentityLevelSpec IdentityLevelSpec::of(uint32_t isvsvn, std::string tcbStatus)
{
    IdentityLevelSpec spec;
    spec.isvsvn = isvsvn;
    spec.tcbStatus = std::move(tcbStatus);
    return spec;
}

EnclaveIdentityBuilder::EnclaveIdentityBuilder(int32_t documentVersion) : version(documentVersion)
{
    // Filled for version 1 as well, where the layout leaves the levels out.
    levels.push_back(IdentityLevelSpec::of(6, "UpToDate"));
    levels.push_back(IdentityLevelSpec::of(4, "OutOfDate"));
}

JsonValue EnclaveIdentityBuilder::identityObject() const
{
    JsonValue body = JsonValue::object();
    body.add("version", JsonValue::number(version));
    // Only 1 selects the version 1 layout. Any other number, such as 3, is written as given with
    // the version 2 members.
    if (version != 1) {
        body.add("id", JsonValue::string(id));
    }
    body.add("issueDate", JsonValue::string(issueDate));
    body.add("nextUpdate", JsonValue::string(nextUpdate));
    if (version != 1) {
        body.add("tcbEvaluationDataNumber", JsonValue::number(tcbEvaluationDataNumber));
    }
    body.add("miscselect", JsonValue::string(miscselect));
    body.add("miscselectMask", JsonValue::string(miscselectMask));
    body.add("attributes", JsonValue::string(attributes));
    body.add("attributesMask", JsonValue::string(attributesMask));
    body.add("mrsigner", JsonValue::string(mrsigner));
    body.add("isvprodid", JsonValue::number(isvprodid));
    if (version == 1) {
        body.add("isvsvn", JsonValue::number(isvsvn));
    } else {
        JsonValue levelArray = JsonValue::array();
        for (const IdentityLevelSpec& spec : levels) {
            levelArray.elements().push_back(levelObject(spec));
        }
        body.add("tcbLevels", std::move(levelArray));
    }
    // Runs after the whole layout, so edits can reach every member including "tcbLevels", and
    // before signing, so the signature covers the edited object.
    options.bodyEdits.applyTo(body);
    return body;
}

std::string EnclaveIdentityBuilder::build() const
{
    return buildSignedDocument(bodyName, identityObject(), options);
}

Bytes EnclaveIdentityBuilder::signedBody() const
{
    return compactForm(identityObject());
}

} // namespace movra::zuv::testpki
