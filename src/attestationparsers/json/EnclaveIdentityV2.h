#pragma once

#include "attestationparsers/json/EnclaveIdentity.h"

#include <vector>

namespace movra::zuv::kivo {

// Version 2 identity: the common fields and
//   "id": "QE" | "JARN"
//   "tcbEvaluationDataNumber": u32
//   "tcbLevels": non-empty array of
//       { "tcb": { "isvsvn": u32 }, "tcbDate": "YYYY-MM-DDThh:mm:ssZ",
//         "tcbStatus": "UpToDate" | "ConfigurationNeeded" | "OutOfDate" | "OutOfDateConfigurationNeeded" | "Revoked" }
// Member "isvsvn" of the identity is not read. Levels are kept in document order, neither sorted nor
// checked for duplicates.
class EnclaveIdentityV2 : public virtual EnclaveIdentity {
public:
    // Reads the identity object; the outcome is getStatus(). Never throws for document faults.
    explicit EnclaveIdentityV2(const rapidjson::Value& identity);
    ~EnclaveIdentityV2() override = default;

    // "tcbEvaluationDataNumber".
    virtual uint32_t getTcbEvaluationDataNumber() const;
    // "tcbLevels" in document order (non-empty after a complete read).
    virtual const std::vector<IdentityTcbLevel>& getTcbLevels() const;
    // "id" as a kind.
    virtual EnclaveKind getId() const;

    // The status of the first level in document order whose ISV SVN is <= isvSvn; Revoked if none.
    TcbStatus getTcbStatus(uint32_t isvSvn) const override;

private:
    bool readVersionFields(const rapidjson::Value& identity);
    bool readTcbLevels(const rapidjson::Value& identity);

    uint32_t tcbEvaluationDataNumber_ = 0;
    std::vector<IdentityTcbLevel> tcbLevels_;
    EnclaveKind id_ = EnclaveKind::QE;
};

// Whether the identity may stand where a quoting enclave's identity is expected: false for a
// version 2 identity whose "id" names another kind of enclave, true otherwise (a version 1
// identity names no kind).
bool describesQuotingEnclave(const EnclaveIdentity& identity);

} // namespace movra::zuv::kivo
