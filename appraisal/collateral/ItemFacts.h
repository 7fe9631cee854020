// What the store reads from collateral items beyond their verification: dates, the issuer of a CRL
// and named members of a signed JSON document.
#pragma once

#include "appraisal/collateral/StoreLayout.h"
#include "appraisal/collateral/Unit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::collateral {

// The member of an enclave identity document's root that holds the signed identity; the library
// takes ENCLAVE_IDENTITY_BODY in its place when the root has no member of that name.
inline constexpr std::string_view QE_IDENTITY_BODY = "qeIdentity";
inline constexpr std::string_view ENCLAVE_IDENTITY_BODY = "enclaveIdentity";
// The member of a TCB information document's root that holds the signed object.
inline constexpr std::string_view TCB_INFO_BODY = "tcbInfo";

// When an item was issued and when its next update is due, seconds since 1970-01-01T00:00:00Z.
struct ItemDates {
    int64_t issued = 0;
    int64_t nextUpdate = 0;
};

// A PEM CRL's thisUpdate and nextUpdate; nullopt when it does not decode or has no nextUpdate.
std::optional<ItemDates> crlDates(std::string_view pem);

// A PEM CRL's CRL Number as decimal digits (no leading zero); nullopt when it does not decode or has
// no CRL Number, or a negative one.
std::optional<std::string> crlNumber(std::string_view pem);

// The common name of a PEM CRL's issuer; nullopt when it does not decode or has none.
std::optional<std::string> crlIssuerCommonName(std::string_view pem);

// The CA a PCK CRL is issued by, from the phrase in its issuer's common name ("Processor" before
// "Platform"); nullopt for any other issuer.
std::optional<CaType> crlIssuerCaType(std::string_view pem);

// The text member `name` of the signed object `body` (TCB_INFO_BODY, QE_IDENTITY_BODY) of a JSON
// document, the object picked as the library picks it; nullopt when the document, the object or a
// text member of that name is not there.
std::optional<std::string> documentMember(std::string_view json, std::string_view body, std::string_view name);

// The unsigned 32-bit integer member `name` of the signed object `body`, as documentMember finds it.
std::optional<uint32_t> documentNumber(std::string_view json, std::string_view body, std::string_view name);

// The "issueDate" and "nextUpdate" of a signed JSON document's object `body`, each read as the
// library reads a date (the first twenty characters, "YYYY-MM-DDThh:mm:ssZ").
std::optional<ItemDates> documentDates(std::string_view json, std::string_view body);

// The issue date and next update of a unit: those of its dated item (its CRL or its document).
std::optional<ItemDates> unitDates(const Unit& unit);

} // namespace movra::zuv::collateral
