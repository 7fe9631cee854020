// One JSON line per answered request on standard error; never the quote, the body or a key.
#pragma once

#include <mutex>
#include <ostream>
#include <string_view>

namespace movra::zuv::verifyd {

struct LoggedRequest {
    std::string_view method;
    std::string_view endpoint;
    unsigned status = 0;
    std::string_view decision; // empty when no verification was made
    double seconds = 0;
};

class RequestLog {
public:
    explicit RequestLog(std::ostream& out) : out_(out) {}

    // {"time":ISO,"method":..,"endpoint":..,"status":n[,"decision":..],"durationMs":x}
    void write(const LoggedRequest& request);
    // {"time":ISO,"event":text} for what is not a request (started, stopping).
    void event(std::string_view text);

private:
    void writeLine(std::string_view line); // the line with its newline

    std::mutex mutex_;
    std::ostream& out_;
};

} // namespace movra::zuv::verifyd
