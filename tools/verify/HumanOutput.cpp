/*
 * Turns a finished appraisal or FMSPC answer into text for a terminal. The two public functions at
 * the end each fill one string stream, handing it to helpers that append their own section, so the
 * order of the calls is the order of the output. Most rows pass through line(), which aligns the
 * values in one column. Nothing is verified or decided here: the helpers only word what the
 * summary already holds, and optional parts are tested before they are read.
 */
#include "HumanOutput.h"

#include "zuv/host/HexText.hpp"
#include "zuv/host/Names.hpp"
#include "zuv/host/UtcDate.hpp"

#include <cstdio>
#include <optional>
#include <sstream>

namespace movra::zuv::tools::verify {

namespace {

// The column at which values start, counted from 0. Indentation is part of a label and counts
// towards it, so indented and plain rows share the same column.
constexpr size_t LABEL_WIDTH = 26;

// Pads the label up to the column: "decision" has 8 characters and gets 18 spaces, "  quote
// version" has 15 and gets 11.
void line(std::ostringstream& out, const std::string& label, const std::string& value)
{
    out << label;
    if (label.size() < LABEL_WIDTH) {
        out << std::string(LABEL_WIDTH - label.size(), ' ');
    } else {
        // A label of 26 characters or more still gets one space, so that it never runs into its
        // value. The size test above also keeps the unsigned subtraction from wrapping round.
        out << ' ';
    }
    out << value << '\n';
}

// Four digits are a minimum, not a limit: 0x1F gives "0x001F", while 0x12345 gives "0x12345". The
// longest result is ten characters and the terminating NUL, which fits the buffer.
std::string hex16(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", static_cast<unsigned>(value));
    return text;
}

std::string named(std::string_view name, uint32_t code)
{
    return std::string(name) + " (" + hex16(code) + ")";
}

// Keeps a missing status apart from status 0, so that a call that failed early is not read as
// collateral still in date. A value other than 0 and 1 is shown as its bare number.
std::string expirationText(std::optional<uint32_t> status)
{
    if (!status) {
        return "unknown (the call failed before the collateral's dates were computed)";
    }
    if (*status == 0) {
        return "0 (no collateral item has expired at the check date)";
    }
    if (*status == 1) {
        return "1 (some collateral item has expired at the check date)";
    }
    return std::to_string(*status);
}

// Eight digits with leading zeros and no 0x prefix, in the style of the byte fields printed around
// it: 1 becomes "00000001".
std::string hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(value));
    return text;
}

// An accepted decision returns at once and lists no reasons; the two refusals leave the switch and
// go on to the reasons below.
void decisionLines(std::ostringstream& out, const appraisal::Decision& decision)
{
    switch (decision.decisionClass) {
    case appraisal::DecisionClass::Accepted:
        line(out, "decision", "accepted");
        return;
    case appraisal::DecisionClass::NotAccepted:
        line(out, "decision", "NOT ACCEPTED (verified, but refused)");
        break;
    case appraisal::DecisionClass::Untrustworthy:
        line(out, "decision", "NOT ACCEPTED (untrustworthy or not verified)");
        break;
    }
    for (const appraisal::Reason& reason : decision.reasons) {
        out << "  " << reason.code << ": " << reason.message << '\n';
        // Expected and found are independent of each other, so a reason may show both, one or
        // neither.
        if (reason.expected) {
            line(out, "    expected", *reason.expected);
        }
        if (reason.found) {
            line(out, "    found", *reason.found);
        }
    }
}

// The quote's fields are shown whatever the outcome, but called trustworthy only when the
// verification succeeded with a verdict that does not say otherwise.
void decodedQuoteLines(std::ostringstream& out, const appraisal::Appraisal& appraisal)
{
    if (!appraisal.decoded) {
        line(out, "attested enclave", "unknown (the quote is too short to hold a header and a report body)");
        return;
    }
    // A quote refused only by policy, verdict or dates (NotAccepted) still counts as verified
    // here, so its fields are not marked as untrustworthy.
    const bool trustworthy = appraisal.decision.decisionClass != appraisal::DecisionClass::Untrustworthy;
    out << "attested enclave, read on the host from the quote: "
        << (trustworthy ? "the enclave verified these bytes\n" : "NOT TRUSTWORTHY, the verification did not succeed\n");
    const host::QuoteHeader& header = appraisal.decoded->header;
    line(out, "  quote version", std::to_string(header.version));
    line(out, "  attestation key type", std::to_string(header.attestationKeyType));
    line(out, "  QE SVN", std::to_string(header.qeSvn));
    line(out, "  PCE SVN", std::to_string(header.pceSvn));
    line(out, "  QE vendor ID", host::toHex(header.qeVendorId));
    line(out, "  user data", host::toHex(header.userData));
    const host::EnclaveReportBody& body = appraisal.decoded->body;
    line(out, "  CPU SVN", host::toHex(body.cpuSvn));
    line(out, "  MISCSELECT", hex32(body.miscSelect));
    line(out, "  attributes", host::toHex(body.attributes));
    line(out, "  MRENCLAVE", host::toHex(body.mrEnclave));
    line(out, "  MRSIGNER", host::toHex(body.mrSigner));
    line(out, "  ISV product ID", std::to_string(body.isvProdId));
    line(out, "  ISV SVN", std::to_string(body.isvSvn));
    line(out, "  report data", host::toHex(body.reportData));
}

// With no notes even the heading is left out.
void diagnosisLines(std::ostringstream& out, const std::vector<appraisal::DiagnosisNote>& diagnosis)
{
    if (diagnosis.empty()) {
        return;
    }
    out << "diagnosis, the host's explanation (not a verification result: the decision above is the enclave's)\n";
    for (const appraisal::DiagnosisNote& note : diagnosis) {
        out << "  " << note.item << (note.file.empty() ? "" : " (" + note.file + ")") << ": " << note.status << '\n';
        out << "    " << note.explanation << '\n';
        if (note.hint) {
            out << "    hint: " << *note.hint << '\n';
        }
    }
}

void supplementalLines(std::ostringstream& out, const host::SupplementalFacts& facts)
{
    out << "supplemental data\n";
    line(out, "  version", std::to_string(facts.version));
    line(out, "  earliest issue date", host::formatUtcDate(facts.earliestIssueDate));
    line(out, "  TCB level date", host::formatUtcDate(facts.tcbLevelDate));
    line(out, "  PCK CRL number", std::to_string(facts.pckCrlNumber));
    line(out, "  root CA CRL number", std::to_string(facts.rootCaCrlNumber));
    line(out, "  TCB evaluation number", std::to_string(facts.tcbEvaluationDataNumber));
    line(out, "  root key ID", host::toHex(facts.rootKeyId));
    line(out, "  PPID", host::toHex(facts.ppid));
    line(out, "  CPU SVN", host::toHex(facts.cpuSvn));
    line(out, "  PCE SVN", std::to_string(facts.pceSvn));
    // The ID is split with its high byte first, so the hex text reads like the number on a host of
    // any byte order: 0x0102 gives the bytes 01 and 02.
    const uint8_t pceId[] = {static_cast<uint8_t>(facts.pceId >> 8), static_cast<uint8_t>(facts.pceId & 0xFFu)};
    line(out, "  PCE ID", host::toHex(pceId));
}

void trustAnchorLines(std::ostringstream& out, const host::TrustAnchor& anchor)
{
    // An unknown anchor gets one row with the problem in place of the subject and digest, and no
    // sample root warning is considered.
    if (!anchor.known) {
        line(out, "trust anchor", "unknown (" + anchor.problem + ")");
        return;
    }
    out << "trust anchor\n";
    line(out, "  subject", anchor.subject);
    line(out, "  SHA-256", anchor.sha256);
    if (anchor.sampleRoot) {
        out << "  warning: this is the sample root that this build made for its tests; a quote it verifies\n"
               "           proves nothing about a real platform\n";
    }
}

// Words a report that was asked for. The overall answer comes first, then its two parts, so a
// reader can tell differing report data from a refusal by the platform.
std::string reportText(const appraisal::RequestedReport& requested)
{
    if (!requested.check) {
        return "not made (the verification did not complete)";
    }
    const host::ReportCheck& check = *requested.check;
    return std::string(check.holds() ? "holds" : "DOES NOT HOLD") + " (report data " +
           (check.reportDataMatches ? "matches" : "differs") + "; platform check " +
           std::string(host::hostResultName(check.platformResult)) + ")";
}

} // namespace

// The decision has to stay ahead of the diagnosis, whose heading refers to "the decision above".
// Sections for supplemental data, verifier report and nonce appear only when the appraisal holds
// them.
std::string formatVerifyForPeople(const VerifySummary& summary)
{
    const appraisal::Appraisal& appraisal = summary.appraisal;
    const host::QuoteVerification& verification = appraisal.verification;
    std::ostringstream out;
    decisionLines(out, appraisal.decision);
    line(out, "verdict", named(host::verdictName(verification.verdict), verification.verdict));
    line(out, "call result", named(host::enclaveErrorName(verification.result), verification.result));
    line(out, "collateral expiration", expirationText(appraisal::knownExpirationStatus(verification)));
    line(out, "check date", host::formatUtcDate(appraisal.checkDate));
    if (verification.supplemental) {
        supplementalLines(out, verification.supplemental->facts);
    }
    decodedQuoteLines(out, appraisal);
    line(out, "policy digest", appraisal.policyDigest);
    trustAnchorLines(out, appraisal.trustAnchor);
    // Absent means that no report was requested, and no row is printed; a requested report whose
    // check was never made does get a row, worded by reportText().
    if (appraisal.verifierReport) {
        line(out, "verifier report", reportText(*appraisal.verifierReport));
    }
    if (appraisal.nonce) {
        line(out, "nonce", *appraisal.nonce);
    }
    diagnosisLines(out, summary.appraisal.diagnosis);
    line(out, "enclave image", summary.imagePath);
    return out.str();
}

std::string formatFmspcForPeople(const FmspcSummary& summary)
{
    std::ostringstream out;
    line(out, "FMSPC", host::toHex(summary.answer.fmspc));
    line(out, "CA type", summary.answer.caType);
    line(out, "enclave image", summary.imagePath);
    return out.str();
}

} // namespace movra::zuv::tools::verify
