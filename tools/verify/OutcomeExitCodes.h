// The exit status of an error or of an appraisal, as zuv-verify verify and verify-batch give them.
#pragma once

#include "ExitCodes.h"
#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/appraisal/Decision.hpp"
#include "zuv/host/Result.hpp"

namespace movra::zuv::tools::verify {

inline int exitCodeFor(const host::Error& error)
{
    switch (error.kind) {
    case host::ErrorKind::FileMissing:
    case host::ErrorKind::FileUnreadable:
    case host::ErrorKind::TextHoldsNul:
    case host::ErrorKind::InvalidArgument:
        return EXIT_INPUT;
    case host::ErrorKind::ImageNotLoaded:
        return EXIT_IMAGE;
    case host::ErrorKind::OutOfMemory:
    case host::ErrorKind::CallFailed:
    case host::ErrorKind::EnclaveFailed:
    case host::ErrorKind::UnexpectedAnswer:
        return EXIT_UNTRUSTWORTHY;
    }
    return EXIT_UNTRUSTWORTHY;
}

// Untrustworthy outcomes first, then a verifier report that does not hold, then the decision.
inline int appraisalExitCode(const appraisal::Appraisal& appraisal)
{
    if (appraisal.decision.decisionClass == appraisal::DecisionClass::Untrustworthy) {
        return EXIT_UNTRUSTWORTHY;
    }
    if (appraisal.verifierReport && !(appraisal.verifierReport->check && appraisal.verifierReport->check->holds())) {
        return EXIT_REPORT_NOT_HELD;
    }
    return appraisal::decisionExitCode(appraisal.decision);
}

} // namespace movra::zuv::tools::verify
