#pragma once

#include "testpki/JsonDocumentBuilder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movra::zuv::testpki {

// One level of a version 2 identity: {"tcb":{"isvsvn":..},"tcbDate":..,"tcbStatus":..}.
struct IdentityLevelSpec {
    uint32_t isvsvn = 0;
    std::string tcbStatus = "UpToDate";
    std::string tcbDate = "2019-08-15T00:00:00Z";
    JsonEdits levelEdits; // applied to the level object
    JsonEdits tcbEdits;   // applied to its "tcb" object
    // When set, the array element is this value instead of the level object.
    std::optional<JsonValue> replacement;

    static IdentityLevelSpec of(uint32_t isvsvn, std::string tcbStatus);
};

// Builds enclave identity documents of version 1 or 2 from field values:
//   {"qeIdentity":{"version":..,"issueDate":..,"nextUpdate":..,"miscselect":..,"miscselectMask":..,
//     "attributes":..,"attributesMask":..,"mrsigner":..,"isvprodid":..,
//     version 1: "isvsvn":..  | version 2: "id":..,"tcbEvaluationDataNumber":..,"tcbLevels":[..]},
//    "signature":".."}
// signed over the compact form of the identity object with options.signingKey. The identity's member
// name is bodyName ("qeIdentity" or "enclaveIdentity"). Any member can be removed, replaced by any
// JSON value or duplicated through options.bodyEdits / rootEdits and the levels' edits; levels are
// written in the order of `levels`.
class EnclaveIdentityBuilder {
public:
    // Version 2 by default, with levels ISV SVN 6 "UpToDate" then 4 "OutOfDate".
    explicit EnclaveIdentityBuilder(int32_t version = 2);

    int32_t version;
    std::string bodyName = "qeIdentity";
    std::string issueDate = "2019-09-01T00:00:00Z";
    std::string nextUpdate = "2019-10-01T00:00:00Z";
    std::string miscselect = "00000000";
    std::string miscselectMask = "FFFFFFFF";
    std::string attributes = "11000000000000000000000000000000";
    std::string attributesMask = "FBFFFFFFFFFFFFFF0000000000000000";
    std::string mrsigner = "8C4F5775D796503E96137F77C68A829A0056AC8DED70140B081B094490C57BFF";
    uint32_t isvprodid = 1;
    uint32_t isvsvn = 5;                   // version 1 only
    std::string id = "QE";                 // version 2 only
    uint32_t tcbEvaluationDataNumber = 5;  // version 2 only
    std::vector<IdentityLevelSpec> levels; // version 2 only
    SignedDocumentOptions options;

    // The identity object after options.bodyEdits.
    JsonValue identityObject() const;
    // The document text.
    std::string build() const;
    // The bytes the signature is made over (the compact form of identityObject()).
    Bytes signedBody() const;
};

} // namespace movra::zuv::testpki
