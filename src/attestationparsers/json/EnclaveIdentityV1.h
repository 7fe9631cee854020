#pragma once

#include "attestationparsers/json/EnclaveIdentity.h"

namespace movra::zuv::kivo {

// Version 1 identity: the common fields and one minimum ISV SVN:
//   "isvsvn": u32
// Members "id", "tcbEvaluationDataNumber" and "tcbLevels" are not read.
class EnclaveIdentityV1 : public virtual EnclaveIdentity {
public:
    // Reads the identity object; the outcome is getStatus(). Never throws for document faults.
    explicit EnclaveIdentityV1(const rapidjson::Value& identity);
    ~EnclaveIdentityV1() override = default;

    // Reads "isvsvn" of object into the ISV SVN; false when it is missing or not a u32.
    virtual bool readIsvSvn(const rapidjson::Value& object);
    // "isvsvn".
    virtual uint32_t getIsvSvn() const;

    // OutOfDate when isvSvn is lower than the identity's ISV SVN, otherwise UpToDate.
    TcbStatus getTcbStatus(uint32_t isvSvn) const override;

private:
    uint32_t isvSvn_ = 0;
};

} // namespace movra::zuv::kivo
