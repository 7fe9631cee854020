// One case for the two signed-document entry points (TCB information and QE identity), which
// share the signing chain checks and mirror each other step for step: the same change to the
// collateral, run through both, with the status each must give.
#pragma once

#include "testpki/CollateralInputs.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace movra::zuv::testpki {

struct SignedDocumentCase {
    const char* name = "";
    // Changes to the collateral before it is built (certificates, CRL).
    std::function<void(CollateralSpec&)> collateral = {};
    // Changes to both documents' signing options before they are built (edits, signature).
    std::function<void(SignedDocumentOptions&)> documents = {};
    // Changes to the texts handed to the entry point.
    std::function<void(SignedDocumentInputs&, const Collateral&)> inputs = {};
    int64_t checkTime = DEFAULT_CHECK_TIME;
    Status tcbInfo = STATUS_OK;
    Status qeIdentity = STATUS_OK;
};

inline void PrintTo(const SignedDocumentCase& row, std::ostream* out)
{
    *out << row.name;
}

inline std::string caseName(const testing::TestParamInfo<SignedDocumentCase>& row)
{
    return row.param.name;
}

// Builds the case's collateral and checks both entry points.
inline void expectBothDocumentStatuses(const SignedDocumentCase& row)
{
    CollateralSpec spec;
    if (row.collateral) {
        row.collateral(spec);
    }
    if (row.documents) {
        spec.editTcbInfo = [&row](TcbInfoBuilder& builder) { row.documents(builder.options); };
        spec.editQeIdentity = [&row](EnclaveIdentityBuilder& builder) { row.documents(builder.options); };
    }
    const Collateral collateral = makeCollateral(spec);
    for (const SignedDocument kind : {SignedDocument::TcbInfo, SignedDocument::QeIdentity}) {
        SignedDocumentInputs inputs(collateral, kind);
        if (row.inputs) {
            row.inputs(inputs, collateral);
        }
        EXPECT_EQ(inputs.verifyAt(row.checkTime), kind == SignedDocument::TcbInfo ? row.tcbInfo : row.qeIdentity)
            << documentName(kind);
    }
}

} // namespace movra::zuv::testpki
