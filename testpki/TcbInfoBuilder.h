#pragma once

#include "testpki/JsonDocumentBuilder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movra::zuv::testpki {

// One TCB level as the builder writes it. Version 1: {"tcb":{...},"status":...}; version 2:
// {"tcb":{...},"tcbDate":...,"tcbStatus":...[,"advisoryIDs":[...]]}; the "tcb" object holds
// "zuvtcbcomp01svn".."zuvtcbcomp16svn" and "pcesvn".
struct TcbLevelSpec {
    std::array<uint32_t, 16> components{};
    uint32_t pceSvn = 0;
    std::string status = "UpToDate";                     // "status" (version 1) or "tcbStatus" (version 2)
    std::string tcbDate = "2019-08-15T00:00:00Z";        // version 2 only
    std::optional<std::vector<std::string>> advisoryIds; // version 2 only; absent when not set
    JsonEdits levelEdits;                                // applied to the level object
    JsonEdits tcbEdits;                                  // applied to its "tcb" object
    // When set, the array element is this value instead of the level object.
    std::optional<JsonValue> replacement;

    // Every component set to componentSvn.
    static TcbLevelSpec uniform(uint32_t componentSvn, uint32_t pceSvn, std::string status);
};

// Builds TCB information documents of version 1 or 2 from field values:
//   {"tcbInfo":{"version":..,"issueDate":..,"nextUpdate":..,"fmspc":..,"pceId":..,
//               ["tcbType":..,"tcbEvaluationDataNumber":..,] "tcbLevels":[..]},"signature":".."}
// signed over the compact form of "tcbInfo" with options.signingKey. Any member can be removed,
// replaced by any JSON value or duplicated through options.bodyEdits / rootEdits and the levels' edits;
// levels are written in the order of `levels`.
class TcbInfoBuilder {
public:
    // Version 2 by default, with two levels: all components 5 / PCE SVN 7 "UpToDate", and all
    // components 4 / PCE SVN 6 "OutOfDate".
    explicit TcbInfoBuilder(uint32_t version = 2);

    uint32_t version;
    std::string issueDate = "2019-09-01T00:00:00Z";
    std::string nextUpdate = "2019-10-01T00:00:00Z";
    std::string fmspc = "00906EA10000";
    std::string pceId = "0000";
    int32_t tcbType = 0;                  // version 2 only
    uint32_t tcbEvaluationDataNumber = 5; // version 2 only
    std::vector<TcbLevelSpec> levels;
    SignedDocumentOptions options;

    // The "tcbInfo" object after options.bodyEdits.
    JsonValue tcbInfoObject() const;
    // The document text.
    std::string build() const;
    // The bytes the signature is made over (the compact form of tcbInfoObject()).
    Bytes signedBody() const;
};

} // namespace movra::zuv::testpki
