// What the store reads from collateral items beyond their verification: dates, the issuer of a CRL
// and named members of a signed JSON document.
#pragma once

#include "StoreLayout.h"
#include "Unit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::collateral {

// When an item was issued and when its next update is due, seconds since 1970-01-01T00:00:00Z.
struct ItemDates {
    int64_t issued = 0;
    int64_t nextUpdate = 0;
};

// A PEM CRL's thisUpdate and nextUpdate; nullopt when it does not decode or has no nextUpdate.
std::optional<ItemDates> crlDates(std::string_view pem);

// The common name of a PEM CRL's issuer; nullopt when it does not decode or has none.
std::optional<std::string> crlIssuerCommonName(std::string_view pem);

// The CA a PCK CRL is issued by, from the phrase in its issuer's common name ("Processor" before
// "Platform"); nullopt for any other issuer.
std::optional<CaType> crlIssuerCaType(std::string_view pem);

// The text member `name` of the signed object `body` ("tcbInfo", "qeIdentity") of a JSON document;
// nullopt when the document, the object or a text member of that name is not there.
std::optional<std::string> documentMember(std::string_view json, std::string_view body, std::string_view name);

// The "issueDate" and "nextUpdate" of a signed JSON document's object `body`.
std::optional<ItemDates> documentDates(std::string_view json, std::string_view body);

// The issue date and next update of a unit: those of its dated item (its CRL or its document).
std::optional<ItemDates> unitDates(const Unit& unit);

} // namespace movra::zuv::collateral
