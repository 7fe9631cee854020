#pragma once

#include "attestationparsers/json/JsonFieldReader.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace movra::zuv::tolm::parser::json {

// One TCB level of a TCB information document.
//
// Version 1 level, exactly two members:
//   { "tcb": { ... }, "status": "UpToDate" | "OutOfDate" | "ConfigurationNeeded" | "Revoked" }
// Version 2 level, at least these members (others ignored):
//   { "tcb": { ... }, "tcbStatus": <a version 1 text> | "OutOfDateConfigurationNeeded",
//     "tcbDate": "YYYY-MM-DDThh:mm:ssZ", "advisoryIDs": [ "...", ... ] (optional) }
// The "tcb" object (others ignored):
//   { "zuvtcbcomp01svn": u32, ..., "zuvtcbcomp16svn": u32 (low 8 bits kept), "pcesvn": u32 }
class TcbLevel {
public:
    static constexpr uint32_t COMPONENT_COUNT = 16;

    // Parses one level of a document of this version (1 or 2). Throws FormatException for a wrong
    // shape or number and InvalidExtensionException for a wrong date, advisory list or status value,
    // or "Unsupported version of tcbLevel" for another version.
    TcbLevel(const rapidjson::Value& level, int32_t version);

    TcbLevel(const TcbLevel&) = default;
    TcbLevel(TcbLevel&&) = default;
    TcbLevel& operator=(const TcbLevel&) = default;
    TcbLevel& operator=(TcbLevel&&) = default;
    virtual ~TcbLevel() = default;

    // True when this level's components, compared as unsigned bytes from component 1 on, are larger
    // at the first difference, or all are equal and this PCE SVN is larger.
    virtual bool isGreaterThan(const TcbLevel& other) const;
    // Component index+1 (index 0..15); throws FormatException for an index of 16 or more.
    virtual uint8_t getComponentSvn(uint32_t index) const;
    // The 16 component SVNs, component 1 first.
    virtual const Bytes& getComponentSvns() const;
    // The "pcesvn" value.
    virtual uint32_t getPceSvn() const;
    // The status text as it stood in the document ("status" in version 1, "tcbStatus" in version 2).
    virtual const std::string& getStatus() const;
    // The "tcbDate" time value for version 2 levels; 0 for version 1 levels.
    virtual int64_t getTcbDate() const;
    // The "advisoryIDs" texts in document order; empty when absent and for version 1 levels.
    virtual const std::vector<std::string>& getAdvisoryIds() const;

private:
    void parseVersion1(const rapidjson::Value& level);
    void parseVersion2(const rapidjson::Value& level);
    void parseStatus(const rapidjson::Value& level, const char* fieldName, const std::vector<std::string>& allowed);
    void parseTcbComponents(const rapidjson::Value& tcb);

    Bytes componentSvns_;
    uint32_t pceSvn_ = 0;
    std::string status_;
    int64_t tcbDate_ = 0;
    std::vector<std::string> advisoryIds_;
};

// Greater-first order of TCB levels: the set visits the greatest level first.
struct TcbLevelGreaterFirst {
    bool operator()(const TcbLevel& left, const TcbLevel& right) const { return left.isGreaterThan(right); }
};

// The ordered set of a document's TCB levels, greatest first, no two levels equal.
using TcbLevelSet = std::set<TcbLevel, TcbLevelGreaterFirst>;

} // namespace movra::zuv::tolm::parser::json
