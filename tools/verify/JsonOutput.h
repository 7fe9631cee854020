// zuv-verify's output for scripts: one JSON object with every field, on one line.
#pragma once

#include "Summaries.h"

#include <string>

namespace movra::zuv::tools::verify {

// {"command":"verify","quote":...,"collateral":...,"enclaveImage":...,"checkDate":ISO,
//  "checkDateSeconds":n,"callStatus":"CALL_SUCCESS","result":name,"resultCode":n,"verdict":name,
//  "verdictCode":n,"collateralExpirationStatus":n,"supplemental":{...}|null,"trustAnchor":{...},
//  "verifierReport":{...}|null,"exitCode":n}
std::string formatVerifyAsJson(const VerifySummary& summary);

// {"command":"fmspc","quote":...,"enclaveImage":...,"fmspc":HEX,"caType":text,"exitCode":0}
std::string formatFmspcAsJson(const FmspcSummary& summary);

// {"command":...,"error":{"kind":name,"code":n,"codeName":name|null,"message":text},"exitCode":n}
std::string formatFailureAsJson(const FailureSummary& summary);

} // namespace movra::zuv::tools::verify
