#pragma once

#include "attestationparsers/SignedPartOf.h"
#include "attestationparsers/json/IsoDate.h"
#include "zuv/Status.h"

#include <rapidjson/document.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace movra::zuv::kivo {

using Bytes = std::vector<uint8_t>;

// Status of a TCB level of an enclave identity; the texts are compared exactly.
enum class TcbStatus : int32_t {
    UpToDate = 0,                     // "UpToDate"
    ConfigurationNeeded = 1,          // "ConfigurationNeeded"
    OutOfDate = 2,                    // "OutOfDate"
    OutOfDateConfigurationNeeded = 3, // "OutOfDateConfigurationNeeded"
    Revoked = 4,                      // "Revoked"
};

// The enclave an identity describes ("id" of a version 2 identity).
enum class EnclaveKind : int32_t {
    QE = 0,   // "QE": a quoting enclave
    JARN = 1, // "JARN": a quote verification enclave
};

// One level of a version 2 identity's "tcbLevels".
struct IdentityTcbLevel {
    uint32_t isvsvn = 0;                       // "tcb": { "isvsvn" }
    tolm::parser::json::CalendarTime tcbDate;  // "tcbDate", normalised
    TcbStatus tcbStatus = TcbStatus::UpToDate; // "tcbStatus"
};

// An enclave identity document's identity object, common to both versions:
//   "version": i32 | "issueDate", "nextUpdate": "YYYY-MM-DDThh:mm:ssZ"
//   "miscselect", "miscselectMask": 8 hex digits | "attributes", "attributesMask": 32 hex digits
//   "mrsigner": 64 hex digits | "isvprodid": u32
// Byte strings are held in the order of the hexadecimal text. Constructed only by the derived classes,
// whose constructors read the fields and set the status; they never throw for document faults.
class EnclaveIdentity {
public:
    static constexpr size_t MISCSELECT_HEX_LENGTH = 8;
    static constexpr size_t ATTRIBUTES_HEX_LENGTH = 32;
    static constexpr size_t MRSIGNER_HEX_LENGTH = 64;

    EnclaveIdentity(const EnclaveIdentity&) = delete;
    EnclaveIdentity& operator=(const EnclaveIdentity&) = delete;
    virtual ~EnclaveIdentity() = default;

    // Stores the decoded root "signature" (the parser calls it once, before handing the identity out).
    virtual void setSignature(const Bytes& signature);
    // serializeCompact of the identity object: the bytes the signature covers.
    virtual const Bytes& getSignedBody() const;
    // Records the SHA-256 digest of the text the identity was parsed from (whoever parsed it with a
    // cache calls it once, before handing the identity out).
    void setTextDigest(const std::array<uint8_t, 32>& digest);
    // The signed body named by that digest, when it was recorded; otherwise nothing.
    std::optional<tolm::parser::SignedPartOf> signedPartOf() const;
    // A copy of the signature: 64 bytes r||s, or empty when its text held a non-hexadecimal digit.
    virtual Bytes getSignature() const;
    // "issueDate" as seconds since the epoch.
    virtual int64_t getIssueDate() const;
    // "nextUpdate" as seconds since the epoch.
    virtual int64_t getNextUpdate() const;
    // "miscselect": 4 bytes.
    virtual const Bytes& getMiscselect() const;
    // "miscselectMask": 4 bytes.
    virtual const Bytes& getMiscselectMask() const;
    // "attributes": 16 bytes.
    virtual const Bytes& getAttributes() const;
    // "attributesMask": 16 bytes.
    virtual const Bytes& getAttributesMask() const;
    // "mrsigner": 32 bytes.
    virtual const Bytes& getMrsigner() const;
    // "isvprodid".
    virtual uint32_t getIsvProdId() const;
    // "version": 1 or 2 for identities handed out by the parser.
    virtual int32_t getVersion() const;
    // The TCB status of an enclave with this ISV SVN; defined for every ISV SVN.
    virtual TcbStatus getTcbStatus(uint32_t isvSvn) const = 0;
    // True when issue date < time <= next update.
    virtual bool isValidAt(int64_t time) const;
    // STATUS_OK after a complete read, STATUS_ENCLAVE_IDENTITY_INVALID after a failed field,
    // STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT before reading (or when given no object).
    virtual Status getStatus() const;

protected:
    EnclaveIdentity() = default;

    // Reads the common fields in the order above; false at the first missing or malformed one.
    bool readCommonFields(const rapidjson::Value& identity);
    // Ends a complete read: the signed body of the identity object and STATUS_OK.
    void completeRead(const rapidjson::Value& identity);

    Bytes signature_;
    Bytes signedBody_;
    Bytes miscselect_;
    Bytes miscselectMask_;
    Bytes attributes_;
    Bytes attributesMask_;
    Bytes mrsigner_;
    int64_t issueDate_ = 0;
    int64_t nextUpdate_ = 0;
    uint32_t isvProdId_ = 0;
    int32_t version_ = 0;
    Status status_ = STATUS_ENCLAVE_IDENTITY_UNSUPPORTED_FORMAT;
    std::optional<std::array<uint8_t, 32>> textDigest_;
};

} // namespace movra::zuv::kivo
