#include "HumanOutput.h"

#include "HexText.h"
#include "UtcDate.h"
#include "zuv/host/Names.hpp"

#include <cstdio>
#include <sstream>

namespace movra::zuv::tools::verify {

namespace {

constexpr size_t LABEL_WIDTH = 26;

void line(std::ostringstream& out, const std::string& label, const std::string& value)
{
    out << label;
    if (label.size() < LABEL_WIDTH) {
        out << std::string(LABEL_WIDTH - label.size(), ' ');
    } else {
        out << ' ';
    }
    out << value << '\n';
}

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

std::string expirationText(uint32_t status)
{
    if (status == 0) {
        return "0 (no collateral item has expired at the check date)";
    }
    if (status == 1) {
        return "1 (some collateral item has expired at the check date)";
    }
    return std::to_string(status);
}

void supplementalLines(std::ostringstream& out, const host::SupplementalFacts& facts)
{
    out << "supplemental data\n";
    line(out, "  version", std::to_string(facts.version));
    line(out, "  earliest issue date", formatUtcDate(facts.earliestIssueDate));
    line(out, "  TCB level date", formatUtcDate(facts.tcbLevelDate));
    line(out, "  PCK CRL number", std::to_string(facts.pckCrlNumber));
    line(out, "  root CA CRL number", std::to_string(facts.rootCaCrlNumber));
    line(out, "  TCB evaluation number", std::to_string(facts.tcbEvaluationDataNumber));
    line(out, "  root key ID", toHex(facts.rootKeyId));
    line(out, "  PPID", toHex(facts.ppid));
    line(out, "  CPU SVN", toHex(facts.cpuSvn));
    line(out, "  PCE SVN", std::to_string(facts.pceSvn));
    const uint8_t pceId[] = {static_cast<uint8_t>(facts.pceId >> 8), static_cast<uint8_t>(facts.pceId & 0xFFu)};
    line(out, "  PCE ID", toHex(pceId));
}

void trustAnchorLines(std::ostringstream& out, const TrustAnchor& anchor)
{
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

std::string reportText(const VerifySummary& summary)
{
    if (!summary.reportCheck) {
        return "not made (the verification did not complete)";
    }
    const host::ReportCheck& check = *summary.reportCheck;
    return std::string(check.holds() ? "holds" : "DOES NOT HOLD") + " (report data " +
           (check.reportDataMatches ? "matches" : "differs") + "; platform check " +
           std::string(host::hostResultName(check.platformResult)) + ")";
}

} // namespace

std::string formatVerifyForPeople(const VerifySummary& summary)
{
    const host::QuoteVerification& verification = summary.verification;
    std::ostringstream out;
    line(out, "verdict", named(host::verdictName(verification.verdict), verification.verdict));
    line(out, "call result", named(host::enclaveErrorName(verification.result), verification.result));
    line(out, "collateral expiration", expirationText(verification.expirationStatus));
    line(out, "check date", formatUtcDate(summary.checkDate));
    if (verification.supplemental) {
        supplementalLines(out, verification.supplemental->facts);
    }
    trustAnchorLines(out, summary.trustAnchor);
    if (summary.reportRequested) {
        line(out, "verifier report", reportText(summary));
    }
    line(out, "enclave image", summary.imagePath);
    return out.str();
}

std::string formatFmspcForPeople(const FmspcSummary& summary)
{
    std::ostringstream out;
    line(out, "FMSPC", toHex(summary.answer.fmspc));
    line(out, "CA type", summary.answer.caType);
    line(out, "enclave image", summary.imagePath);
    return out.str();
}

} // namespace movra::zuv::tools::verify
