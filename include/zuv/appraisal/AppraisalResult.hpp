// The result of an appraisal as JSON for machines (schema: docs/schema/verify-result.v1.json).
#pragma once

#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "zuv/appraisal/Decision.hpp"
#include "zuv/host/Collateral.hpp"
#include "zuv/host/DecodedQuote.hpp"
#include "zuv/host/Enclave.hpp"
#include "zuv/host/Result.hpp"
#include "zuv/host/TrustAnchor.hpp"
#include "zuv/host/VerifierReportCheck.hpp"
#include "zuv/host/Version.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra::zuv::appraisal {

// The schemaVersion of the result JSON.
inline constexpr int RESULT_SCHEMA_VERSION = 1;

// A verifier report the relying party asked for, as it checked it.
struct RequestedReport {
    std::optional<host::ReportCheck> check; // nullopt when no report was made (the verification did not complete)
};

// The host's explanation of why a verification failed, found by running the library's own entry
// points on the same inputs; never a verification result.
struct DiagnosisNote {
    std::string item;                // the collateral item or input ("pckCrl", "quote", ...)
    std::string file;                // the file it was read from, when it came from one
    std::string status;              // the library status name
    std::string explanation;         // a sentence for people
    std::optional<std::string> hint; // what to look at, when one helps
};

// Everything an appraisal looked at and what it decided.
struct Appraisal {
    host::QuoteVerification verification;
    std::optional<host::DecodedQuote> decoded; // nullopt when the quote could not be decoded
    AppraisalPolicy policy;
    std::string policyDigest;            // policyDigest(policy)
    std::optional<std::string> policyId; // the named policy it was built on, when one was named
    Decision decision;                   // appraise(verification, decoded, policy, checkDate)
    host::TrustAnchor trustAnchor;       // of the image that verified
    int64_t checkDate = 0;
    std::optional<std::string> nonce;              // the relying party's nonce, echoed in the result
    std::optional<std::string> requestId;          // the service's id of the request that asked for it
    std::optional<RequestedReport> verifierReport; // when a verifier report was asked for
    std::vector<DiagnosisNote> diagnosis;          // why the enclave did not verify, when it did not
    host::Collateral collateral;                   // what the enclave verified with (Verifier::appraise)
    std::string toolVersion{host::hostLibraryVersion()};
};

// Appraises a verification and gathers the result, without diagnosis or collateral (Verifier::appraise
// adds them). Error: OutOfMemory.
host::Result<Appraisal> makeAppraisal(const host::QuoteVerification& verification, std::span<const uint8_t> quote,
                                      const AppraisalPolicy& policy, const host::TrustAnchor& trustAnchor,
                                      int64_t checkDate) noexcept;

// The result JSON text (one line, no newline):
//   {"schemaVersion":1,"accepted":bool,"decisionClass":"ACCEPTED"|"NOT_ACCEPTED"|"UNTRUSTWORTHY",
//    "reasons":[{"code","message"[,"expected"][,"found"]}],"checkDate":ISO,"checkDateSeconds":n,
//    "enclave":{"result":name,"resultCode":n,"verdict":name,"verdictCode":n,
//               "collateralExpirationStatus":n|null,"supplemental":{...}|null},
//    "quote":{"trustworthy":bool,"header":{...},"body":{...}}|null,
//    "policy":{canonical policy},"policyDigest":"sha256:...","trustAnchor":{...},
//    "diagnosis":[{"item","file","status","explanation"[,"hint"]}][,"nonce":text][,"requestId":text],
//    ["verifierReport":{"holds":bool,"reportDataMatches","platformCheck","expectedReportData","reportData",
//                       "report"} | {"holds":false,"problem":text},]"toolVersion":text}
// Error: OutOfMemory.
host::Result<std::string> buildResultJson(const Appraisal& appraisal) noexcept;

// The same with "id" as the first member: a batch request's id, given as the JSON text of any value
// (nesting at most MAX_JSON_NESTING_DEPTH deep) and written as the value it reads as. Errors:
// InvalidArgument when the text is not one JSON value; OutOfMemory.
host::Result<std::string> buildResultJson(const Appraisal& appraisal, std::string_view requestIdJson) noexcept;

} // namespace movra::zuv::appraisal
