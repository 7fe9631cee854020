// The service's I/O threads only read, route and write: while every worker is held inside a
// verification, /healthz and /metrics are still answered, and every verification sent meanwhile is
// read and waits for a worker. The verifications are held by an answerer that waits for the check to
// let them go, so what is asserted is an order of events, never how much a busy machine manages.
#include "RunningService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace movra::zuv::verifyd {
namespace {

using namespace std::chrono_literals;
using namespace servicetest;

// A service that verified on its I/O thread would never answer /healthz here, and the check fails
// at WAIT instead of hanging.
constexpr unsigned VERIFICATIONS = 8;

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

std::optional<long> inFlightOf(const std::string& metrics)
{
    std::smatch match;
    if (!std::regex_search(metrics, match, std::regex("\nzuv_verifyd_requests_in_flight (\\d+)\n"))) {
        return std::nullopt;
    }
    return std::stol(match[1].str());
}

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
    ServiceOptions options = optionsWith(shape.threads, shape.workers);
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
    const ServiceOptions options = optionsWith(1, 1);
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
