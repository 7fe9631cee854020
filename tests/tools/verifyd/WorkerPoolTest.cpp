// The service's I/O threads only read, route and write: while every worker is held inside a
// verification, /healthz and /metrics are still answered, and every verification sent meanwhile is
// read and waits for a worker. The verifications are held by an answerer that waits for the check to
// let them go, so what is asserted is an order of events, never how much a busy machine manages.
#include "HttpServer.h"
#include "RequestHandler.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace movra::zuv::verifyd {
namespace {

using namespace std::chrono_literals;

// Every wait of the check ends by this bound; a service that verified on its I/O thread would
// never answer /healthz here, and the check fails at the bound instead of hanging.
constexpr auto WAIT = 120s;
constexpr unsigned VERIFICATIONS = 8;

// The service's standard error, read by the check while the service writes it.
class SharedText : public std::streambuf {
public:
    // The port of the listening line's URL, once the service has written it.
    std::optional<unsigned> waitForPort()
    {
        std::unique_lock lock(mutex_);
        std::smatch match;
        const std::regex listening("\"url\":\"http://127\\.0\\.0\\.1:(\\d+)\"");
        if (!written_.wait_for(lock, WAIT, [&] { return std::regex_search(text_, match, listening); })) {
            return std::nullopt;
        }
        return static_cast<unsigned>(std::stoul(match[1].str()));
    }

    std::string text()
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char one = traits_type::to_char_type(c);
            xsputn(&one, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        {
            std::lock_guard lock(mutex_);
            text_.append(s, static_cast<size_t>(n));
        }
        written_.notify_all();
        return n;
    }

private:
    std::mutex mutex_;
    std::condition_variable written_;
    std::string text_;
};

// Holds every verification that reaches a worker until the check opens it.
class Gate {
public:
    ServiceResponse hold()
    {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait_for(lock, WAIT, [&] { return open_; });
        ServiceResponse response;
        response.body = R"({"held":true})";
        response.endpoint = "/v1/verify";
        return response;
    }

    bool waitForEntered(unsigned count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, WAIT, [&] { return entered_ >= count; });
    }

    unsigned entered()
    {
        std::lock_guard lock(mutex_);
        return entered_;
    }

    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned entered_ = 0;
    bool open_ = false;
};

// A blocking loopback connection whose reads give up after WAIT.
class Connection {
public:
    explicit Connection(unsigned port) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        const timeval bound{std::chrono::duration_cast<std::chrono::seconds>(WAIT).count(), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { ::close(fd_); }

    bool send(const std::string& request)
    {
        size_t sent = 0;
        while (connected_ && sent < request.size()) {
            const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return connected_;
    }

    // The status and body of the next answer, framed by its Content-Length; nullopt when the
    // connection ends or nothing comes within WAIT.
    std::optional<std::pair<unsigned, std::string>> answer()
    {
        std::string received;
        char chunk[4096];
        const std::regex length("\r\ncontent-length: *(\\d+)", std::regex::icase);
        while (true) {
            const size_t headEnd = received.find("\r\n\r\n");
            std::smatch match;
            if (headEnd != std::string::npos) {
                const std::string head = received.substr(0, headEnd);
                const size_t bodyLength =
                    std::regex_search(head, match, length) ? std::stoul(match[1].str()) : size_t{0};
                if (received.size() >= headEnd + 4 + bodyLength && head.size() > 12) {
                    return std::pair{static_cast<unsigned>(std::stoul(head.substr(9, 3))),
                                     received.substr(headEnd + 4, bodyLength)};
                }
            }
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            received.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

std::string get(std::string_view path)
{
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

std::string verifyRequest()
{
    const std::string body = R"({"quote":"AAAA"})";
    return "POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::optional<long> inFlightOf(const std::string& metrics)
{
    std::smatch match;
    if (!std::regex_search(metrics, match, std::regex("\nzuv_verifyd_requests_in_flight (\\d+)\n"))) {
        return std::nullopt;
    }
    return std::stol(match[1].str());
}

// What the service shares, with an empty store and no keys, sessions or fetcher: the checks here
// answer their verifications themselves.
ServiceContext contextWith(appraisal::Verifier verifier)
{
    return ServiceContext{.verifier = std::move(verifier),
                          .policy{},
                          .published{},
                          .resultLifetimeSeconds = 300,
                          .earProfile = appraisal::EarProfile::Current,
                          .namedPolicies{},
                          .sessions{},
                          .sessionLifetimeSeconds = 60,
                          .maxInFlight = 64,
                          .storeCache = collateral::CollateralCache(testing::TempDir()),
                          .platformCache = PlatformCache(16),
                          .metrics{},
                          .statusCounts{},
                          .refreshMarginSeconds = DEFAULT_REFRESH_MARGIN_SECONDS,
                          .draining{false},
                          .fetcher{}};
}

// serve() on a thread of its own with answerer, until stop(): first beforeStop (which lets held
// verifications go), then SIGTERM to a service that is listening, which handles it. The destructor
// stops it too, so that an assertion that ends a check early still joins the thread.
class RunningService {
public:
    RunningService(ServiceContext& context, const ServiceOptions& options, RequestAnswerer answerer,
                   std::function<void()> beforeStop = {})
        : err_(&errText_), log_(err_, LogDetail::Quiet), beforeStop_(std::move(beforeStop))
    {
        thread_ = std::thread([this, &context, &options, answerer = std::move(answerer)] {
            served_ = serve(context, options, log_, answerer);
        });
        port_ = errText_.waitForPort();
    }
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;
    ~RunningService() { stop(); }

    std::optional<unsigned> port() const { return port_; }
    std::string errors() { return errText_.text(); }

    // The service's exit status.
    int stop()
    {
        if (beforeStop_) {
            beforeStop_();
        }
        if (thread_.joinable()) {
            if (port_) {
                ::kill(::getpid(), SIGTERM);
            }
            thread_.join();
        }
        return served_;
    }

private:
    SharedText errText_;
    std::ostream err_;
    RequestLog log_;
    std::function<void()> beforeStop_;
    std::optional<unsigned> port_;
    int served_ = -1;
    std::thread thread_;
};

struct PoolShape {
    const char* name;
    unsigned threads;
    unsigned workers;
};

void PrintTo(const PoolShape& shape, std::ostream* out)
{
    *out << shape.name;
}

class WorkerPool : public testing::TestWithParam<PoolShape> {};

TEST_P(WorkerPool, HealthAndMetricsAreAnsweredWhileEveryWorkerIsHeld)
{
    const PoolShape shape = GetParam();
    auto verifier = appraisal::Verifier::open(ZUV_VERIFICATION_ENCLAVE_PATH);
    ASSERT_TRUE(verifier.ok()) << verifier.error().message;
    ServiceContext context = contextWith(std::move(verifier).value());
    ServiceOptions options;
    options.port = 0;
    options.threads = shape.threads;
    options.workers = shape.workers;
    options.maxInFlight = context.maxInFlight;

    Gate gate;
    RunningService service(
        context, options,
        [&](const ServiceRequest& request) {
            return request.target == "/v1/verify" ? gate.hold() : handleRequest(context, request);
        },
        [&gate] { gate.open(); });
    const auto port = service.port();
    ASSERT_TRUE(port.has_value()) << service.errors();
    std::vector<std::unique_ptr<Connection>> verifications;
    for (unsigned i = 0; i < VERIFICATIONS; ++i) {
        verifications.push_back(std::make_unique<Connection>(*port));
        ASSERT_TRUE(verifications.back()->send(verifyRequest())) << "verification " << i;
    }
    ASSERT_TRUE(gate.waitForEntered(shape.workers)) << gate.entered() << " of " << shape.workers << " workers held";

    Connection probe(*port);
    ASSERT_TRUE(probe.send(get("/healthz")));
    const auto health = probe.answer();
    ASSERT_TRUE(health.has_value()) << "/healthz not answered while every worker was held";
    EXPECT_EQ(health->first, 200u);

    // Every verification is read and counted in flight by the I/O threads while the workers are held;
    // the count may lag the sends, so /metrics is asked until it shows them all.
    std::optional<long> inFlight;
    const auto until = std::chrono::steady_clock::now() + WAIT;
    do {
        ASSERT_TRUE(probe.send(get("/metrics")));
        const auto metrics = probe.answer();
        ASSERT_TRUE(metrics.has_value()) << "/metrics not answered while every worker was held";
        ASSERT_EQ(metrics->first, 200u);
        inFlight = inFlightOf(metrics->second);
        ASSERT_TRUE(inFlight.has_value()) << metrics->second;
        if (*inFlight < static_cast<long>(VERIFICATIONS)) {
            std::this_thread::sleep_for(5ms);
        }
    } while (*inFlight < static_cast<long>(VERIFICATIONS) && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(*inFlight, static_cast<long>(VERIFICATIONS));
    EXPECT_EQ(gate.entered(), shape.workers) << "only the workers verify, one request each";

    gate.open();
    for (unsigned i = 0; i < VERIFICATIONS; ++i) {
        const auto answer = verifications[i]->answer();
        ASSERT_TRUE(answer.has_value()) << "verification " << i << " not answered";
        EXPECT_EQ(answer->first, 200u) << "verification " << i;
        EXPECT_EQ(answer->second, R"({"held":true})");
    }
    EXPECT_EQ(gate.entered(), VERIFICATIONS);
    EXPECT_EQ(service.stop(), EXIT_SERVED) << service.errors();
}

// An answer far larger than the socket takes at once is sent whole, in order, and the kept-alive
// connection then serves its next request: the worker sends what the socket takes and the
// connection's strand the rest.
TEST(WorkerPoolAnswers, AnAnswerLargerThanTheSocketTakesArrivesWholeAndTheConnectionGoesOn)
{
    auto verifier = appraisal::Verifier::open(ZUV_VERIFICATION_ENCLAVE_PATH);
    ASSERT_TRUE(verifier.ok()) << verifier.error().message;
    ServiceContext context = contextWith(std::move(verifier).value());
    ServiceOptions options;
    options.port = 0;
    options.threads = 1;
    options.workers = 1;
    std::string large(24 * 1024 * 1024, '\0');
    for (size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>('a' + (i * 7919) % 26);
    }
    RunningService service(context, options, [&](const ServiceRequest& request) {
        if (request.target != "/v1/verify") {
            return handleRequest(context, request);
        }
        ServiceResponse response;
        response.contentType = "text/plain";
        response.body = large;
        response.endpoint = "/v1/verify";
        return response;
    });
    const auto port = service.port();
    ASSERT_TRUE(port.has_value()) << service.errors();
    {
        Connection client(*port);
        ASSERT_TRUE(client.send(verifyRequest()));
        const auto answer = client.answer();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->first, 200u);
        EXPECT_TRUE(answer->second == large) << answer->second.size() << " bytes of " << large.size();
        ASSERT_TRUE(client.send(get("/healthz")));
        const auto next = client.answer();
        ASSERT_TRUE(next.has_value()) << "the connection did not serve its next request";
        EXPECT_EQ(next->first, 200u);
    }
    EXPECT_EQ(service.stop(), EXIT_SERVED) << service.errors();
}

const PoolShape SHAPES[] = {
    {"OneThreadOneWorker", 1, 1},
    {"OneThreadThreeWorkers", 1, 3},
    {"TwoThreadsTwoWorkers", 2, 2},
};

INSTANTIATE_TEST_SUITE_P(Shapes, WorkerPool, testing::ValuesIn(SHAPES),
                         [](const testing::TestParamInfo<PoolShape>& shapeInfo) { return shapeInfo.param.name; });

} // namespace
} // namespace movra::zuv::verifyd
