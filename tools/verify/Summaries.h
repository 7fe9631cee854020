// What zuv-verify reports, gathered before it is formatted for people or as JSON.
#pragma once

#include "TrustAnchor.h"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Result.hpp"
#include "zuv/host/VerifierReportCheck.hpp"

#include <optional>
#include <string>

namespace movra::zuv::tools::verify {

// A verify call that ran.
struct VerifySummary {
    std::string quotePath;
    std::string collateralFolder; // the collateral folder, or the store the collateral was found in
    std::string imagePath;
    int64_t checkDate = 0;
    host::QuoteVerification verification;
    TrustAnchor trustAnchor;
    bool reportRequested = false;
    std::optional<host::ReportCheck> reportCheck; // when requested and the verification completed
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
