// An enclave identity with field values set directly, for the cases no identity document can
// state: masks and MRSIGNER of other lengths than the parser accepts, or an identity whose read
// did not complete.
#pragma once

#include "attestationlibrary/quote/Quote.h"
#include "attestationparsers/json/EnclaveIdentity.h"

#include <algorithm>
#include <utility>

namespace movra::zuv::kivo::testing {

class FixedEnclaveIdentity : public EnclaveIdentity {
public:
    // The values of the default identity document: MISCSELECT 0 under mask FFFFFFFF, attributes
    // 11.. under mask FBFF..FF00..00, MRSIGNER 32 bytes of 0x8C, ISV product ID 1, status STATUS_OK;
    // every ISV SVN rated UpToDate.
    FixedEnclaveIdentity()
    {
        miscselect_ = Bytes(4, 0x00);
        miscselectMask_ = Bytes(4, 0xFF);
        attributes_ = Bytes(16, 0x00);
        attributes_[0] = 0x11;
        attributesMask_ = Bytes(16, 0x00);
        std::fill(attributesMask_.begin(), attributesMask_.begin() + 8, 0xFF);
        attributesMask_[0] = 0xFB;
        mrsigner_ = Bytes(32, 0x8C);
        isvProdId_ = 1;
        version_ = 2;
        status_ = STATUS_OK;
    }

    TcbStatus getTcbStatus(uint32_t /*isvSvn*/) const override { return TcbStatus::UpToDate; }

    FixedEnclaveIdentity& withAttributesMask(Bytes mask)
    {
        attributesMask_ = std::move(mask);
        return *this;
    }
    FixedEnclaveIdentity& withAttributes(Bytes attributes)
    {
        attributes_ = std::move(attributes);
        return *this;
    }
    FixedEnclaveIdentity& withMrsigner(Bytes mrsigner)
    {
        mrsigner_ = std::move(mrsigner);
        return *this;
    }
    FixedEnclaveIdentity& withStatus(Status status)
    {
        status_ = status;
        return *this;
    }
};

// A report body that FixedEnclaveIdentity accepts.
inline EnclaveReportBody reportMatchingFixedIdentity()
{
    EnclaveReportBody report;
    report.attributes[0] = 0x11;
    report.mrSigner.fill(0x8C);
    report.isvProdId = 1;
    return report;
}

} // namespace movra::zuv::kivo::testing
