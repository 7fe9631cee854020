// When the service closes a connection, a client that still sends (the rest of a body the service
// refused, or a next request written before it read the answer's Connection: close or saw the
// drain close an idle connection) gets the connection's end, not a reset: the service reads and
// drops those bytes before it closes. Closing with bytes unread would make the kernel reset the
// connection, and a reset can destroy an answer the client has not yet read.
#include "RunningService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace movra::zuv::verifyd {
namespace {

using namespace std::chrono_literals;
using namespace servicetest;

constexpr size_t MAX_BODY = 1024;
// More than the service reads along with a request's header: what follows stays unread in the
// service's socket unless the service reads it.
constexpr size_t LARGE = 256 * 1024;

struct CloseCase {
    const char* name;
    std::string first;     // sent first, at once
    unsigned status;       // of the answer to it
    bool drainAfterAnswer; // SIGTERM once the answer is read, the connection kept alive
};

std::string largePost()
{
    return "POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(LARGE) + "\r\n\r\n" + std::string(LARGE, 'x');
}

const CloseCase CASES[] = {
    // A client that pipelines a next request behind one that asks to close.
    {"AnswerWithConnectionClose", "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" + largePost(), 200,
     false},
    // A client that sends its whole body although the header already made it too large.
    {"BodyOverTheLimit", largePost(), 413, false},
    // A client whose kept-alive connection is idle when the drain begins.
    {"IdleWhenTheDrainBegins", get("/healthz"), 200, true},
};

void PrintTo(const CloseCase& row, std::ostream* out)
{
    *out << row.name;
}

class ConnectionClose : public testing::TestWithParam<CloseCase> {};

TEST_P(ConnectionClose, TheServiceReadsWhatAClientSendsAfterItClosedAndEndsTheConnectionWithoutAReset)
{
    const CloseCase& row = GetParam();
    auto verifier = appraisal::Verifier::open(ZUV_VERIFICATION_ENCLAVE_PATH);
    ASSERT_TRUE(verifier.ok()) << verifier.error().message;
    ServiceContext context = contextWith(std::move(verifier).value());
    ServiceOptions options = optionsWith(1, 1);
    options.maxBody = MAX_BODY;
    RunningService service(context, options,
                           [&](const ServiceRequest& request) { return handleRequest(context, request); });
    const auto port = service.port();
    ASSERT_TRUE(port.has_value()) << service.errors();
    {
        Connection client(*port);
        // Not asserted: a service that resets the connection may do so while this is being sent.
        client.send(row.first);
        const auto answer = client.answer();
        ASSERT_TRUE(answer.has_value()) << "no answer";
        EXPECT_EQ(answer->first, row.status);
        if (row.drainAfterAnswer) {
            service.signal();
        }
        EXPECT_STREQ(nameOf(client.end()), nameOf(Ending::Closed));
        // As a client that writes before it has read the end: the service still takes the bytes,
        // so the second write finds the connection open. Had the service's socket gone, the first
        // write would have drawn a reset, which makes the second fail.
        EXPECT_TRUE(client.send(get("/healthz")));
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(client.send(get("/healthz"))) << "the service reset the connection";
    }
    EXPECT_EQ(service.stop(), EXIT_SERVED) << service.errors();
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionClose, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<CloseCase>& caseInfo) { return caseInfo.param.name; });

} // namespace
} // namespace movra::zuv::verifyd
