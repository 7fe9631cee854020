// What tells a newer unit from an older one of the same place, so that a store never rolls a unit
// back: a replayed or compromised collateral service must not undo a revocation or a TCB recovery.
//
// Each dated item carries the issuer's sequence number and an issue date:
//   PCK CRL, root CA CRL  the CRL Number extension, then thisUpdate
//   TCB information       "tcbInfo"."tcbEvaluationDataNumber" (version 2), then "issueDate"
//   QE identity           "tcbEvaluationDataNumber" of the identity (version 2), then "issueDate"
// Units are ordered by the number when both carry one, then by the date.
#pragma once

#include "appraisal/collateral/Unit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::collateral {

// A dated item's place in its issuer's sequence.
struct UnitVersion {
    std::string_view numberName;       // "CRL number", "tcbEvaluationDataNumber"
    std::optional<std::string> number; // decimal digits, no leading zero; unset when the item has none
    std::string_view dateName;         // "thisUpdate", "issueDate"
    int64_t issued = 0;                // seconds since 1970-01-01T00:00:00Z
};

// The version of a PEM CRL; nullopt when it does not decode or has no readable dates.
std::optional<UnitVersion> crlVersion(std::string_view pem);

// The version of a TCB information document; nullopt when it has no readable issue date.
std::optional<UnitVersion> tcbInfoVersion(std::string_view json);

// The version of a QE identity document, read from the identity object the library reads;
// nullopt when it has no readable issue date.
std::optional<UnitVersion> qeIdentityVersion(std::string_view json);

// The version of a unit's dated item, by the unit's kind.
std::optional<UnitVersion> unitVersion(const Unit& unit);

// Empty when `incoming` may take the place of `stored` in the store: it is at least as new (a higher
// number; or an equal number, or a number missing on either side, and an issue date not earlier).
// Otherwise why not, naming the item (`what`) and both values.
std::optional<std::string> rollbackReason(std::string_view what, const UnitVersion& stored,
                                          const UnitVersion& incoming);

// rollbackReason for two units of the same place, with the items' names as refusals give them.
// Empty as well when the stored unit's version cannot be read: nothing is known to protect.
std::optional<std::string> replacementRefusal(const Unit& stored, const Unit& incoming);

} // namespace movra::zuv::collateral
