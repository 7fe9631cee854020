// What zuv-verify reports, gathered before it is formatted for people, as JSON or as a signed result.
#pragma once

#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Result.hpp"

#include <string>
#include <vector>

namespace movra::zuv::tools::verify {

// A verify call that ran, and its appraisal.
struct VerifySummary {
    std::string quotePath;
    std::string collateralFolder; // the collateral folder, or the store the collateral was found in
    std::string imagePath;
    appraisal::Appraisal appraisal; // the verification, the decoded quote, the policy, the decision and the diagnosis
    int exitCode = 0;
};

// An fmspc call that answered.
struct FmspcSummary {
    std::string quotePath;
    std::string imagePath;
    host::FmspcAndCaType answer;
};

// A command that stopped before it had a result to show.
struct FailureSummary {
    std::string command; // "verify" or "fmspc"
    host::Error error;
    int exitCode = 0;
};

} // namespace movra::zuv::tools::verify
