// What the status page counts since the service started: the appraisals by decision class and by
// the quote's FMSPC. The FMSPCs kept are bounded: once MAX_FMSPC_ENTRIES distinct ones are held, a
// new one is counted under "other", so that a stream of made-up platforms cannot grow the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movra::zuv::verifyd {

class StatusCounts {
public:
    static constexpr size_t MAX_FMSPC_ENTRIES = 1024;

    // One appraisal: its decision class as the log writes it ("ACCEPTED", ...) and its quote's FMSPC
    // (12 hex digits), if the quote's platform was read. Safe from any thread.
    void count(std::string_view decision, const std::optional<std::string>& fmspc);

    struct Snapshot {
        std::vector<std::pair<std::string, uint64_t>> byDecision; // by decision class text
        std::vector<std::pair<std::string, uint64_t>> byFmspc;    // most appraisals first, then by FMSPC
        uint64_t otherFmspc = 0;                                  // appraisals of FMSPCs past the bound
        uint64_t unknownFmspc = 0;                                // appraisals whose platform could not be read
    };

    // The counts at this moment.
    Snapshot snapshot() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, uint64_t, std::less<>> byDecision_;
    std::map<std::string, uint64_t, std::less<>> byFmspc_;
    uint64_t otherFmspc_ = 0;
    uint64_t unknownFmspc_ = 0;
};

} // namespace movra::zuv::verifyd
