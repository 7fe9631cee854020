/*
 * Runs a batch of requests through one opened verifier on several threads and writes one JSON line
 * per request in input order. runBatch splits the input into lines, and its workers draw line
 * indexes from a shared counter. Each worker puts its outcome into the slot of that index in
 * OrderedResults, while the calling thread waits for the slots one after the other and writes
 * them. A request that fails becomes an error line of its own and does not stop the batch. The
 * exit status is worked out from the exit codes of the single outcomes.
 */
#include "BatchTool.h"

#include "BatchRequest.h"
#include "OutcomeExitCodes.h"
#include "appraisal/ImageLocation.h"
#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/appraisal/Verifier.hpp"
#include "zuv/host/Files.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace movra::zuv::tools::verify {

namespace {

using host::Error;
using host::ErrorKind;

struct Outcome {
    std::string json; // one line, without its line break
    // The default is not a success, so an outcome whose code was never set cannot count as
    // accepted.
    int exitCode = EXIT_UNTRUSTWORTHY;
};

struct RequestLine {
    // Counts blank lines too, so that it matches the line number an editor shows.
    size_t number = 0; // 1 for the first line of the input
    // Points into the input buffer, which has to stay alive until the last worker is done.
    std::string_view text;
};

// {"schemaVersion":1,"id":...,"line":N,"error":{"kind":...,"message":...},"exitCode":N}
Outcome errorOutcome(const RequestLine& line, const std::optional<std::string>& idJson, std::string_view kind,
                     const std::string& message, int exitCode)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("schemaVersion");
    writer.Int(appraisal::RESULT_SCHEMA_VERSION);
    if (idJson) {
        writer.Key("id");
        // idJson is JSON text already. Written as a string, the id 7 would come back as "7".
        writer.RawValue(idJson->data(), idJson->size(), rapidjson::kObjectType);
    }
    writer.Key("line");
    writer.Uint64(line.number);
    writer.Key("error");
    writer.StartObject();
    writer.Key("kind");
    writer.String(kind.data(), static_cast<rapidjson::SizeType>(kind.size()));
    writer.Key("message");
    writer.String(message.data(), static_cast<rapidjson::SizeType>(message.size()));
    writer.EndObject();
    writer.Key("exitCode");
    writer.Int(exitCode);
    writer.EndObject();
    return Outcome{std::string(buffer.GetString(), buffer.GetSize()), exitCode};
}

Outcome errorOutcome(const RequestLine& line, const std::optional<std::string>& idJson, const Error& error)
{
    return errorOutcome(line, idJson, host::errorKindName(error.kind), error.message, exitCodeFor(error));
}

// What every request shares: the verifier, the enclave and its trust anchor.
struct BatchContext {
    // Only a reference: runBatch owns the verifier and keeps it until the workers have been
    // joined.
    const appraisal::Verifier& verifier;
};

// Reads, loads and appraises one request. Each failure on the way returns an error outcome at
// once, with the id when it is known, so the line and the id tie the result to its request.
Outcome verifyRequest(const BatchContext& context, const RequestLine& line)
{
    auto parsed = parseBatchRequest(line.text);
    if (const auto* malformed = std::get_if<BatchRequestError>(&parsed)) {
        return errorOutcome(line, malformed->idJson, "MalformedRequest", malformed->message, EXIT_USAGE);
    }
    BatchRequest& request = std::get<BatchRequest>(parsed);
    // Names the quote in messages and in the appraisal: the path when there is one, else the name
    // of the member that held it.
    std::string quoteSource = "quoteBase64";
    if (request.quotePath) {
        quoteSource = *request.quotePath;
        auto quote = host::readFileBytes(*request.quotePath);
        if (!quote.ok()) {
            return errorOutcome(line, request.idJson, quote.error());
        }
        request.quote = std::move(quote).value();
    }
    // Catches both an empty file and inline text that decodes to no bytes, before the verifier is
    // asked.
    if (request.quote.empty()) {
        return errorOutcome(line, request.idJson,
                            Error{ErrorKind::FileUnreadable, 0, quoteSource + ": the quote is empty"});
    }
    appraisal::AppraisalOptions options;
    // Without a date in the request the clock is read here, for each request, so two requests of a
    // long batch may be checked against different seconds.
    options.checkDate = request.checkDate ? *request.checkDate : static_cast<int64_t>(std::time(nullptr));
    options.nonce = request.nonceText;
    options.quoteName = quoteSource;
    const auto source = request.fromStore ? appraisal::CollateralSource::store(request.collateralPath)
                                          : appraisal::CollateralSource::folderOrBundle(request.collateralPath);
    auto appraised = context.verifier.appraise(request.quote, source, request.policy, options);
    if (!appraised.ok()) {
        return errorOutcome(line, request.idJson, appraised.error().error);
    }
    // One line: the result JSON, with the request's id as its first member when it has one.
    const appraisal::Appraisal& result = appraised.value();
    auto json =
        request.idJson ? appraisal::buildResultJson(result, *request.idJson) : appraisal::buildResultJson(result);
    if (!json.ok()) {
        return errorOutcome(line, request.idJson, json.error());
    }
    return Outcome{std::move(json).value(), appraisalExitCode(result)};
}

// An exception that left a worker's thread function would end the whole process, and a slot left
// unfilled would keep writeAll waiting. The line built here is therefore a complete outcome; its
// exitCode of 2 is written out as text and has to agree with EXIT_UNTRUSTWORTHY.
Outcome verifyRequestNoThrow(const BatchContext& context, const RequestLine& line) noexcept
{
    try {
        return verifyRequest(context, line);
    } catch (...) {
        return Outcome{"{\"schemaVersion\":1,\"line\":" + std::to_string(line.number) +
                           ",\"error\":{\"kind\":\"OutOfMemory\",\"message\":\"out of memory\"},\"exitCode\":2}",
                       EXIT_UNTRUSTWORTHY};
    }
}

std::vector<RequestLine> requestLines(std::string_view input)
{
    std::vector<RequestLine> lines;
    size_t number = 0;
    while (!input.empty()) {
        // find gives npos for a last line without a line break; min turns that into the end of the
        // input.
        const size_t end = std::min(input.find('\n'), input.size());
        std::string_view text = input.substr(0, end);
        // Steps over the line break, but not past the end when there is none, which remove_prefix
        // does not allow.
        input.remove_prefix(std::min(end + 1, input.size()));
        ++number;
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        // Lines of only spaces and tabs are dropped after being counted: "a\n\nb" gives the
        // requests 1 and 3.
        if (text.find_first_not_of(" \t") != std::string_view::npos) {
            lines.push_back(RequestLine{number, text});
        }
    }
    return lines;
}

// Results written in input order as they come in, with a progress line on a terminal.
class OrderedResults {
public:
    explicit OrderedResults(size_t count) : outcomes_(count) {}

    void put(size_t index, Outcome outcome)
    {
        {
            const std::lock_guard lock(mutex_);
            outcomes_[index] = std::move(outcome);
        }
        // One wake-up is enough because a single thread, the one in writeAll, waits. If it was
        // waiting for another index, its condition fails and it goes back to sleep.
        ready_.notify_one();
    }

    // Writes every outcome in order; returns the batch's exit status.
    int writeAll(std::ostream& out, std::ostream& err, bool showProgress, bool summary)
    {
        const auto start = std::chrono::steady_clock::now();
        size_t accepted = 0;
        bool untrustworthy = false;
        for (size_t i = 0; i < outcomes_.size(); ++i) {
            Outcome outcome;
            {
                // The outcome is moved out under the lock and written after it is released, so
                // slow output does not hold up the workers. The reset frees the slot, and written
                // results do not pile up.
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return outcomes_[i].has_value(); });
                outcome = std::move(*outcomes_[i]);
                outcomes_[i].reset();
            }
            out << outcome.json << '\n';
            accepted += outcome.exitCode == EXIT_ACCEPTED ? 1 : 0;
            untrustworthy = untrustworthy || outcome.exitCode == EXIT_UNTRUSTWORTHY;
            if (showProgress) {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // The carriage return makes each progress line overwrite the one before; the line
                // break after the loop ends the last one.
                err << "\rzuv-verify: " << i + 1 << "/" << outcomes_.size() << " done, "
                    << static_cast<long>(seconds > 0 ? static_cast<double>(i + 1) / seconds : 0) << "/s, " << accepted
                    << " accepted, " << i + 1 - accepted << " not" << std::flush;
            }
        }
        out.flush();
        if (showProgress && !outcomes_.empty()) {
            err << '\n';
        }
        if (summary) {
            err << "zuv-verify: " << outcomes_.size() << " requests, " << accepted << " accepted, "
                << outcomes_.size() - accepted << " not\n";
        }
        // An empty batch ends here as well, with 0 of 0 accepted.
        if (accepted == outcomes_.size()) {
            return EXIT_ACCEPTED;
        }
        // One untrustworthy outcome decides the status over other refusals: with one accepted, one
        // malformed and one untrustworthy request it is EXIT_UNTRUSTWORTHY.
        return untrustworthy ? EXIT_UNTRUSTWORTHY : EXIT_NOT_ACCEPTED;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::optional<Outcome>> outcomes_;
};

} // namespace

int runBatch(const CommandLine& line, std::ostream& out, std::ostream& err)
{
    // Read before the image is opened, so an unreadable input is reported without loading an
    // enclave.
    const auto input = host::readInputBytes(line.batchInput);
    if (!input.ok()) {
        err << "zuv-verify: " << input.error().message << '\n';
        return EXIT_INPUT;
    }
    const std::vector<RequestLine> lines =
        requestLines(std::string_view(reinterpret_cast<const char*>(input.value().data()), input.value().size()));
    const std::filesystem::path image =
        line.enclaveImage ? std::filesystem::path(*line.enclaveImage) : appraisal::defaultImagePathForThisProgram();
    host::EnclaveOptions enclaveOptions;
    enclaveOptions.verifyCache = line.verifyCache;
    const auto verifier = appraisal::Verifier::open(image, enclaveOptions);
    if (!verifier.ok()) {
        err << "zuv-verify: " << verifier.error().message << '\n';
        return EXIT_IMAGE;
    }
    const BatchContext context{verifier.value()};

    // hardware_concurrency may return 0 when the number is not known.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // No more threads than requests: 8 jobs for 3 lines start 3 workers. With no lines one worker
    // starts and finds nothing to do.
    const size_t workers = std::max<size_t>(1, std::min<size_t>(line.jobs.value_or(cores), lines.size()));
    OrderedResults results(lines.size());
    std::atomic<size_t> next{0};
    // Declared after everything the workers refer to. It is destroyed first, and each jthread
    // joins as it goes, so no worker outlives the results, the counter or the verifier.
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // The atomic increment hands each index to one worker only, and a worker that finishes
            // early simply takes the next line.
            for (size_t i = next++; i < lines.size(); i = next++) {
                results.put(i, verifyRequestNoThrow(context, lines[i]));
            }
        });
    }
    // Runs on this thread while the workers are busy, and returns once the last slot has been
    // written.
    return results.writeAll(out, err, isatty(STDERR_FILENO) == 1 && !line.quiet(), line.verbose());
}

} // namespace movra::zuv::tools::verify
