// The figures the closing summary line is made of, collected from the runs as they are reported.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace movra::zuv::bench {

// Names of the runs the summary reads.
inline constexpr char FLOOR_DIRECT[] = "Floor/OpenSslDirect";
inline constexpr char FLOOR_PRIMITIVE[] = "Floor/Primitive";
// The verify call's three steady states: the same quote again (with the verify cache), a new
// quote of a platform seen before (with it), and the same quote without it.
inline constexpr char VERIFY_CALL[] = "EnclaveVerify/Plain";
inline constexpr char VERIFY_NEW_QUOTE[] = "EnclaveVerify/NewQuoteOfSeenPlatform";
inline constexpr char VERIFY_NO_CACHE[] = "EnclaveVerify/NoVerifyCache";
inline constexpr char VERIFY_THREADS[] = "EnclaveVerifyThreads/DatePerSecond";
// Independent verification loops, one per thread: how far the machine itself scales.
inline constexpr char FLOOR_THREADS[] = "Floor/IndependentLoopsThreads";
// Each steady state's call and then the direct verifications of its floor, timed side by side in
// one loop; the runs report the two times and the floor's count as these counters.
inline constexpr char NEW_QUOTE_AGAINST_FLOOR[] = "EnclaveVerify/NewQuoteAgainst1Floor";
inline constexpr char SAME_QUOTE_AGAINST_FLOOR[] = "EnclaveVerify/PlainAgainst1Floor";
inline constexpr char NO_CACHE_AGAINST_FLOOR[] = "EnclaveVerify/NoVerifyCacheAgainst9Floors";
inline constexpr char CALL_MICROSECONDS[] = "call_us";
inline constexpr char FLOOR_MICROSECONDS[] = "floor_us";
inline constexpr char FLOOR_VERIFICATIONS[] = "floors";
// A service's request in process, answered as result JSON and as a signed EAR, and the EAR alone
// with its key read once and read from PEM each time, side by side in one loop (RequestBench.cpp).
inline constexpr char REQUEST_AGAINST_EAR[] = "Request/JsonAgainstEar";
inline constexpr char REQUEST_JSON_MICROSECONDS[] = "json_us";
inline constexpr char REQUEST_EAR_MICROSECONDS[] = "ear_request_us";
inline constexpr char EAR_MICROSECONDS[] = "ear_us";
inline constexpr char EAR_READING_KEY_MICROSECONDS[] = "ear_reading_key_us";
// Runs over inputs that double from one to the next (InputSizeBench.cpp); the argument is the
// number of certificates in the chain text.
inline constexpr char INPUT_SIZE_PREFIX[] = "InputSize/";
inline constexpr char INPUT_SIZE_FMSPC_CALL[] = "InputSize/FmspcCallRepeatedPck";
inline constexpr char INPUT_SIZE_VERIFY_CALL[] = "InputSize/VerifyCallRepeatedPck";
inline constexpr char INPUT_SIZE_VERIFY_ISSUER_CHAIN[] = "InputSize/VerifyCallIssuerChain";
inline constexpr char INPUT_SIZE_UNBOUNDED_CHAIN[] = "InputSize/UnboundedChainParse";
// ECDSA verifications that a verify call without the verify cache makes: nine of its fifteen
// signature checks, the others repeating one passed earlier in the call.
inline constexpr int STATELESS_VERIFICATIONS = 9;

// count direct OpenSSL verifications as Floor/OpenSslDirect makes them; false when one fails.
bool runFloorVerifications(int count);

// 1, 2, 4 (those below the number of cores the process may run on) and all of those cores.
void threadCounts(benchmark::internal::Benchmark* benchmark);

// A console reporter that also keeps, for every run, seconds per iteration and calls per second.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Tabular counters, no colours: the output is read from logs.
    SummaryReporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    // The summary line, or a line saying which runs were missing.
    std::string summaryLine() const;

private:
    struct Figures {
        double secondsPerCall = 0;
        double callsPerSecond = 0;
        // The run's user counters (the side-by-side runs report their two times and floor there).
        std::map<std::string, double> counters;
    };
    // The ratios of the time of each input-size run to the run before it, one part per function.
    std::string inputSizeGrowth() const;

    // By function name, then by thread count.
    std::map<std::string, std::map<int, Figures>> figures_;
    // Input-size runs by function name, then by input size: seconds per call.
    std::map<std::string, std::map<long, double>> inputSizes_;
};

} // namespace movra::zuv::bench
