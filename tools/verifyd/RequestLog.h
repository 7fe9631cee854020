// One JSON line per answered request on standard error; never the quote, the body or a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace movra::zuv::verifyd {

// What a request's log line tells of the quote and its appraisal.
struct AppraisalAudit {
    std::string fmspc;                   // 12 hex digits, once the quote's platform was read; else empty
    std::string caType;                  // "platform" or "processor", with the FMSPC
    std::string decision;                // "ACCEPTED", ...; empty when no appraisal was made
    std::vector<std::string> reasons;    // the decision's reason codes
    std::optional<std::string> policyId; // the named policy appraised under; nullopt: the service's
    bool appraised = false;              // an appraisal was made (decision, reasons, policyId hold)
};

struct LoggedRequest {
    std::string_view method;
    std::string_view endpoint;
    unsigned status = 0;
    double seconds = 0;
    std::string_view requestId;        // the X-Request-Id answered
    std::string_view requestIdRefused; // why the request's own X-Request-Id was not taken; empty if it was or none came
    std::string_view client;           // the peer's address and port
    const AppraisalAudit* audit = nullptr;
};

// A member of an event line: a text or a count.
using LogMember = std::pair<std::string_view, std::variant<std::string, uint64_t>>;

// How much the log tells: Quiet leaves out the requests answered below 500, Verbose adds the
// settings in use at start-up.
enum class LogDetail { Quiet, Normal, Verbose };

struct ServiceOptions;

class RequestLog {
public:
    explicit RequestLog(std::ostream& out, LogDetail detail = LogDetail::Normal) : out_(out), detail_(detail) {}

    // {"time":ISO,"method":..,"endpoint":..,"status":n,"requestId":..[,"requestIdRefused":why],
    //  "client":"ADDRESS:PORT"[,"fmspc":..,"caType":..][,"decision":..,"reasons":[codes],
    //  "policyId":NAME|null],"durationMs":x}; nothing for a status below 500 when quiet.
    void write(const LoggedRequest& request);
    // Verbose only: {"time":ISO,"event":"settings","listen":..,"store":..,"enclave":..,"policy":..,
    // "threads":n,"workers":n, the limits, "tls":bool,"signedResults":bool, and with
    // --collateral-service its URL and times}. Paths only, never a key.
    void settings(const ServiceOptions& options, const std::filesystem::path& image);
    // {"time":ISO,"event":text} for what is not a request (stopping, stopped).
    void event(std::string_view text);
    // {"time":ISO,"event":text, then each member} (the collateral upkeep's fetches and refreshes).
    void event(std::string_view text, std::span<const LogMember> members);
    // {"time":ISO,"event":"listening","url":URL} once the service listens.
    void listening(std::string_view url);
    // {"time":ISO,"event":"error","message":text}: why the service could not start.
    void error(std::string_view message);

private:
    void writeLine(std::string_view line); // the line with its newline
    void eventLine(std::string_view event, std::string_view key, std::string_view value);

    std::mutex mutex_;
    std::ostream& out_;
    LogDetail detail_;
};

} // namespace movra::zuv::verifyd
