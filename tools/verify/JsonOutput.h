// zuv-verify's output for scripts: one JSON object with every field, on one line.
#pragma once

#include "Summaries.h"

#include <string>

namespace movra::zuv::tools::verify {

// The result JSON of the appraisal (docs/schema/verify-result.v1.json) on one line. Error: OutOfMemory.
host::Result<std::string> formatVerifyAsJson(const VerifySummary& summary);

// {"command":"fmspc","quote":...,"enclaveImage":...,"fmspc":HEX,"caType":text,"exitCode":0}
std::string formatFmspcAsJson(const FmspcSummary& summary);

// {"command":...,"error":{"kind":name,"code":n,"codeName":name|null,"message":text},"exitCode":n}
std::string formatFailureAsJson(const FailureSummary& summary);

} // namespace movra::zuv::tools::verify
