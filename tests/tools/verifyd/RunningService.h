// What the service's checks share: serve() running on a thread of its own with an answerer the
// check gives, the service's standard error read while it is written, and a blocking loopback
// connection. Every wait ends by WAIT, so that a check that fails does so at the bound instead of
// hanging.
#pragma once

#include "HttpServer.h"
#include "PublishedKeys.h"
#include "RequestHandler.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace movra::zuv::verifyd::servicetest {

constexpr auto WAIT = std::chrono::seconds(120);

// The service's standard error, read by the check while the service writes it.
class SharedText : public std::streambuf {
public:
    // The port of the listening line's URL, once the service has written it.
    std::optional<unsigned> waitForPort();
    std::string text();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    std::mutex mutex_;
    std::condition_variable written_;
    std::string text_;
};

// How a connection ended, as its client sees it.
enum class Ending { Closed, Reset, Timeout, OtherError };

const char* nameOf(Ending ending);

// A blocking loopback connection whose reads give up after WAIT.
class Connection {
public:
    explicit Connection(unsigned port);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    bool send(std::string_view request);

    // The status and body of the next answer, framed by its Content-Length; nullopt when the
    // connection ends or nothing comes within WAIT.
    std::optional<std::pair<unsigned, std::string>> answer();

    // Reads until the connection ends, dropping what comes, and says how it ended.
    Ending end();

private:
    int fd_;
    bool connected_ = false;
};

std::string get(std::string_view path);
std::string verifyRequest();

// What the service shares, with no sessions or fetcher, the keys given (none by default) and the
// store at `store` (by default an empty folder, for checks that answer their verifications
// themselves).
ServiceContext contextWith(appraisal::Verifier verifier, PublishedKeys published = {},
                           const std::filesystem::path& store = {});

// A service on a port of the system's choosing with these threads and workers.
ServiceOptions optionsWith(unsigned threads, unsigned workers);

// serve() on a thread of its own with answerer, until stop(): first beforeStop (which lets held
// verifications go), then SIGTERM to a service that is listening, which handles it. The destructor
// stops it too, so that an assertion that ends a check early still joins the thread.
class RunningService {
public:
    RunningService(ServiceContext& context, const ServiceOptions& options, RequestAnswerer answerer,
                   std::function<void()> beforeStop = {});
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;
    ~RunningService();

    std::optional<unsigned> port() const { return port_; }
    std::string errors() { return errText_.text(); }

    // Sends the service SIGTERM, once, without waiting for it to stop.
    void signal();

    // Waits until the service has written text on its standard error, or WAIT has passed.
    bool waitForLog(std::string_view text);

    // The service's exit status.
    int stop();

private:
    SharedText errText_;
    std::ostream err_;
    RequestLog log_;
    std::function<void()> beforeStop_;
    std::optional<unsigned> port_;
    bool signalled_ = false;
    int served_ = -1;
    std::thread thread_;
};

} // namespace movra::zuv::verifyd::servicetest
