/*
 * Works out how recent a unit is and refuses to let an older one replace a newer one. unitVersion
 * picks the dated item, the unit's first text, and reads a sequence number and an issue date from
 * it. replacementRefusal does this for the stored and the incoming unit and passes both to
 * rollbackReason, which lets the number decide and turns to the date when the numbers are equal or
 * one is missing.
 */
#include "appraisal/collateral/UnitVersion.h"

#include "appraisal/collateral/ItemFacts.h"
#include "zuv/host/UtcDate.hpp"

namespace movra::zuv::collateral {

namespace {

// UnitVersion keeps views of these names, not copies, so they need static storage, as the date
// names have by being literals.
constexpr std::string_view CRL_NUMBER = "CRL number";
constexpr std::string_view EVALUATION_NUMBER = "tcbEvaluationDataNumber";

// -1, 0 or 1 as a is lower than, equal to or higher than b; both decimal digits without leading zero.
int compareNumbers(const std::string& a, const std::string& b)
{
    // Without leading zeros the longer number is the larger: "9" is below "10" by length, though
    // plain string order says otherwise. Comparing text also avoids overflow, since a CRL number
    // may have up to 20 octets.
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a == b ? 0 : (a < b ? -1 : 1);
}

std::optional<UnitVersion> documentVersion(std::string_view json, std::string_view body)
{
    const auto dates = documentDates(json, body);
    // The date is required and the number is not, so that two versions can be compared by date at
    // least.
    if (!dates) {
        return std::nullopt;
    }
    const auto number = documentNumber(json, body, EVALUATION_NUMBER);
    return UnitVersion{EVALUATION_NUMBER, number ? std::optional<std::string>(std::to_string(*number)) : std::nullopt,
                       "issueDate", dates->issued};
}

std::string_view itemName(UnitKind kind) noexcept
{
    switch (kind) {
    case UnitKind::RootCaCrl:
        return "the root CA CRL";
    case UnitKind::PckCrl:
        return "the PCK CRL";
    case UnitKind::QeIdentity:
        return "the QE identity";
    case UnitKind::TcbInfo:
        break;
    }
    return "the TCB information";
}

} // namespace

std::optional<UnitVersion> crlVersion(std::string_view pem)
{
    const auto dates = crlDates(pem);
    if (!dates) {
        return std::nullopt;
    }
    return UnitVersion{CRL_NUMBER, crlNumber(pem), "thisUpdate", dates->issued};
}

std::optional<UnitVersion> tcbInfoVersion(std::string_view json)
{
    return documentVersion(json, TCB_INFO_BODY);
}

std::optional<UnitVersion> qeIdentityVersion(std::string_view json)
{
    return documentVersion(json, QE_IDENTITY_BODY);
}

std::optional<UnitVersion> unitVersion(const Unit& unit)
{
    if (unit.texts.empty()) {
        return std::nullopt;
    }
    switch (unit.id.kind) {
    case UnitKind::RootCaCrl:
    case UnitKind::PckCrl:
        return crlVersion(unit.texts[0]);
    case UnitKind::QeIdentity:
        return qeIdentityVersion(unit.texts[0]);
    case UnitKind::TcbInfo:
        break;
    }
    return tcbInfoVersion(unit.texts[0]);
}

std::optional<std::string> rollbackReason(std::string_view what, const UnitVersion& stored, const UnitVersion& incoming)
{
    const std::string older = std::string(what) + " is older than the one in the store: ";
    std::string numbers;
    // With 17 stored, an incoming 16 is refused as "16 < 17" and an 18 is accepted whatever its
    // date. Two 17s go on to the date, with "17 = 17" kept for the message. If either side has no
    // number, the date alone decides.
    if (stored.number && incoming.number) {
        const int order = compareNumbers(*incoming.number, *stored.number);
        numbers = std::string(incoming.numberName) + " " + *incoming.number;
        if (order < 0) {
            return older + numbers + " < " + *stored.number;
        }
        if (order > 0) {
            return std::nullopt;
        }
        numbers += " = " + *stored.number + ", ";
    }
    // Equal dates are accepted, so the same unit can be offered again.
    if (incoming.issued < stored.issued) {
        return older + numbers + std::string(incoming.dateName) + " " + host::formatUtcDate(incoming.issued) + " < " +
               host::formatUtcDate(stored.issued);
    }
    return std::nullopt;
}

std::optional<std::string> replacementRefusal(const Unit& stored, const Unit& incoming)
{
    const std::string_view what = itemName(incoming.id.kind);
    const auto storedVersion = unitVersion(stored);
    if (!storedVersion) {
        return std::nullopt;
    }
    const auto incomingVersion = unitVersion(incoming);
    // This side is strict, unlike the stored one: an incoming unit without a readable version
    // could be older than a stored one that has a version.
    if (!incomingVersion) {
        return std::string(what) + " has no readable issue date to order it by";
    }
    return rollbackReason(what, *storedVersion, *incomingVersion);
}

} // namespace movra::zuv::collateral
