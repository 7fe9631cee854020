// One JSON line per answered request on standard error; never the quote, the body or a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace movra::zuv::verifyd {

struct LoggedRequest {
    std::string_view method;
    std::string_view endpoint;
    unsigned status = 0;
    std::string_view decision; // empty when no verification was made
    double seconds = 0;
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

    // {"time":ISO,"method":..,"endpoint":..,"status":n[,"decision":..],"durationMs":x}; nothing for
    // a status below 500 when quiet.
    void write(const LoggedRequest& request);
    // Verbose only: {"time":ISO,"event":"settings","listen":..,"store":..,"enclave":..,"policy":..,
    // "threads":n,"workers":n, the limits, "tls":bool,"signedResults":bool, and with
    // --collateral-service its URL and times}. Paths only, never a key.
    void settings(const ServiceOptions& options, const std::filesystem::path& image);
    // {"time":ISO,"event":text} for what is not a request (started, stopping).
    void event(std::string_view text);
    // {"time":ISO,"event":text, then each member} (the collateral upkeep's fetches and refreshes).
    void event(std::string_view text, std::span<const LogMember> members);

private:
    void writeLine(std::string_view line); // the line with its newline

    std::mutex mutex_;
    std::ostream& out_;
    LogDetail detail_;
};

} // namespace movra::zuv::verifyd
