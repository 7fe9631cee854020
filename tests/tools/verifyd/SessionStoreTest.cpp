// The session stores' contract, the same rows for the store in the process and for Redis (a real
// redis-server started on a free port of 127.0.0.1 for these tests; its rows are skipped when
// redis-server is not installed): one take of a session wins, a released one waits again, a
// complete one keeps its result, an expired or removed one is gone; and the process's bound.
#include "SessionStore.h"
#include "RedisSessionStore.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare environ. It is handed to posix_spawnp below, so that
// the child gets this process's environment.
extern char** environ;

namespace movra::zuv::verifyd {
namespace {

// The store calls are handed their time as an argument, so these tests reach an expiry by passing
// a later number and do not sleep.
constexpr int64_t NOW = 1'800'000'000;
constexpr int64_t LIFETIME = 60;

// The session that the contract rows create and later compare against: its nonce, policy and
// expiry must come back unchanged, whatever steps it has been through.
Session waitingSession()
{
    Session session;
    session.nonce.assign(32, 0x42);
    session.expiry = NOW + LIFETIME;
    session.policyId = "prod";
    return session;
}

enum class Step { Create, Read, Take, Release, Complete, Remove };

// One step of a contract row: what to do, at what time, and the status it has to answer with. When
// state is set, the session is read back at the same time, so it belongs only on steps after which
// the session still exists.
struct Call {
    Step step;
    int64_t at;
    StoreStatus expected;
    std::optional<SessionState> state = std::nullopt; // read and take: the state the session is in after
};

struct ContractCase {
    const char* name;
    std::vector<Call> calls;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const ContractCase& c, std::ostream* out)
{
    *out << c.name;
}

StoreAnswer perform(SessionStore& store, const std::string& id, const Call& call)
{
    switch (call.step) {
    case Step::Create:
        return store.create(id, waitingSession(), call.at);
    case Step::Read:
        return store.read(id, call.at);
    case Step::Take:
        return store.take(id, call.at);
    case Step::Release:
        return store.release(id, call.at);
    case Step::Complete:
        return store.complete(id, "sha256:00", "header.claims.signature", call.at);
    // Remove leaves the switch for the return after it, so the function has a return on every
    // path.
    case Step::Remove:
        break;
    }
    return store.remove(id, call.at);
}

// A redis-server of these tests' own, on a free port, stopped when the process ends its tests.
class RedisServer {
public:
    // A function-local static: the server starts when the first test asks for it and is stopped by
    // the destructor at process exit. A run of only the in-process rows starts none.
    static RedisServer& shared()
    {
        static RedisServer server;
        return server;
    }
    // Both are needed: a server that was started but did not answer in time keeps its pid, so that
    // the destructor still ends it, but does not count as running.
    bool running() const { return pid_ > 0 && ready_; }
    RedisAddress address() const { return RedisAddress{"127.0.0.1", port_, 3}; }
    ~RedisServer()
    {
        // The guard matters, because kill with pid 0 would send SIGKILL to the whole process
        // group, the tests included. waitpid then collects the dead child so that it does not stay
        // a zombie.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    RedisServer()
    {
        port_ = freePort();
        const std::string port = std::to_string(port_);
        std::vector<std::string> arguments = {"redis-server", "--port",    port,       "--bind",
                                              "127.0.0.1",    "--save",    "",         "--appendonly",
                                              "no",           "--logfile", "/dev/null"};
        // posix_spawnp wants writable char pointers and a null at the end. They point into
        // arguments, which must not change until the call has returned.
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // The error comes back as the return value, and pid_ cannot be relied on after a failure,
        // so it is set back to 0 for the destructor's sake.
        if (posix_spawnp(&pid_, "redis-server", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return;
        }
        // Bounds a redis-server that does not come up; nothing here times it.
        for (int attempt = 0; attempt < 200 && !ready_; ++attempt) {
            // With WNOHANG this gives 0 while the child lives and its pid once it has exited, as
            // it may when the program could not be run. The call has then collected the child, so
            // the pid is dropped: the system may give that number to another process.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            // A new store is made for each attempt, and an empty problem() means that the server
            // answers. With 200 attempts and 50 ms between them, the sleeps add up to at most 10
            // seconds.
            RedisSessionStore probe(address(), RedisLimits{});
            ready_ = probe.problem().empty();
            if (!ready_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    // Binding to port 0 makes the system pick an unused port, which getsockname then reads back.
    // The socket is closed before the return, because redis-server has to bind the same port
    // itself.
    static unsigned short freePort()
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
        close(socket);
        return ntohs(address.sin_port);
    }

    pid_t pid_ = 0;
    unsigned short port_ = 0;
    bool ready_ = false;
};

enum class Kind { Memory, Redis };

// The in-process store starts empty each time, while the Redis stores all talk to one server and
// see what earlier rows left there. The bound of 100 is far above the single session a row
// creates.
std::unique_ptr<SessionStore> storeOf(Kind kind)
{
    if (kind == Kind::Memory) {
        return std::make_unique<MemorySessionStore>(100);
    }
    return std::make_unique<RedisSessionStore>(RedisServer::shared().address(), RedisLimits{});
}

class StoreContract : public ::testing::TestWithParam<std::tuple<Kind, ContractCase>> {};

TEST_P(StoreContract, AnswersEveryStep)
{
    const auto& [kind, c] = GetParam();
    // The kind is tested first, so the in-process rows neither start a server nor depend on one.
    if (kind == Kind::Redis && !RedisServer::shared().running()) {
        GTEST_SKIP() << "redis-server is not installed (scripts/setup.sh installs it)";
    }
    const auto store = storeOf(kind);
    // The rows share one Redis server, so the id carries the row's name to keep their sessions
    // apart.
    const std::string id = std::string(c.name) + "-" + std::to_string(::getpid());
    for (size_t i = 0; i < c.calls.size(); ++i) {
        const Call& call = c.calls[i];
        const StoreAnswer answer = perform(*store, id, call);
        // An EXPECT, so the later steps still run and show how far the store strays from the row.
        EXPECT_EQ(answer.status, call.expected) << "call " << i << ": " << answer.problem;
        if (call.state) {
            const StoreAnswer read = store->read(id, call.at);
            // The session is dereferenced below, so the test has to end here when the read did not
            // find one.
            ASSERT_EQ(read.status, StoreStatus::Done) << "call " << i;
            EXPECT_EQ(read.session->state, *call.state) << "call " << i;
            EXPECT_EQ(read.session->nonce, waitingSession().nonce);
            EXPECT_EQ(read.session->policyId, "prod");
            EXPECT_EQ(read.session->expiry, NOW + LIFETIME);
        }
    }
    // Clears up for the rows that end with a live session. The answer is not checked, because in
    // other rows the session is already gone.
    store->remove(id, NOW);
}

using S = StoreStatus;
using St = SessionState;
// Steps run in order on one session that expires at NOW + 60. In the expiry row a read at NOW + 59
// still finds it, while a take or read at NOW + 60 does not: the moment of expiry already counts
// as expired. Creating at NOW + 60 is refused for the same reason, and a read at NOW shows that
// nothing was kept. Releasing a complete session answers Done but leaves it Complete.
const ContractCase CONTRACT[] = {
    {"OneTakeWins",
     {{Step::Create, NOW, S::Done, St::Waiting},
      {Step::Take, NOW, S::Done, St::Processing},
      {Step::Take, NOW, S::NotWaiting, St::Processing}}},
    {"AReleasedSessionWaitsAgain",
     {{Step::Create, NOW, S::Done},
      {Step::Take, NOW, S::Done},
      {Step::Release, NOW, S::Done, St::Waiting},
      {Step::Take, NOW + 1, S::Done, St::Processing}}},
    {"ACompleteSessionKeepsItsResultAndTakesNoMore",
     {{Step::Create, NOW, S::Done},
      {Step::Take, NOW, S::Done},
      {Step::Complete, NOW, S::Done, St::Complete},
      {Step::Release, NOW, S::Done, St::Complete},
      {Step::Take, NOW, S::NotWaiting, St::Complete}}},
    {"OnlyATakenSessionCompletes", {{Step::Create, NOW, S::Done}, {Step::Complete, NOW, S::NotWaiting, St::Waiting}}},
    {"ARemovedSessionIsGone",
     {{Step::Create, NOW, S::Done},
      {Step::Remove, NOW, S::Done},
      {Step::Read, NOW, S::NotFound},
      {Step::Take, NOW, S::NotFound},
      {Step::Remove, NOW, S::NotFound}}},
    {"AnExpiredSessionIsGone",
     {{Step::Create, NOW, S::Done},
      {Step::Read, NOW + LIFETIME - 1, S::Done},
      {Step::Take, NOW + LIFETIME, S::NotFound},
      {Step::Read, NOW + LIFETIME, S::NotFound}}},
    {"NoSessionIsMadeExpired", {{Step::Create, NOW + LIFETIME, S::NotFound}, {Step::Read, NOW, S::NotFound}}},
    {"AnUnknownSessionIsNotFound", {{Step::Read, NOW, S::NotFound}, {Step::Take, NOW, S::NotFound}}},
};

// Each of the 8 rows runs against both stores, which makes 16 tests.
INSTANTIATE_TEST_SUITE_P(Rows, StoreContract,
                         ::testing::Combine(::testing::Values(Kind::Memory, Kind::Redis),
                                            ::testing::ValuesIn(CONTRACT)),
                         [](const auto& param) {
                             // GoogleTest needs test names that are unique and made of letters and
                             // digits, so the store's kind goes in front of the row's name, as in
                             // MemoryOneTakeWins.
                             return std::string(std::get<0>(param.param) == Kind::Memory ? "Memory" : "Redis") +
                                    std::get<1>(param.param).name;
                         });

TEST(MemorySessionStore, HoldsAtMostItsBoundAndMakesRoomAsSessionsExpire)
{
    MemorySessionStore store(2);
    Session session = waitingSession();
    EXPECT_EQ(store.create("a", session, NOW).status, StoreStatus::Done);
    // "a" keeps its expiry at NOW + 60, while the sessions created from here on last until NOW +
    // 120. Only "a" can therefore expire in this test.
    session.expiry = NOW + 2 * LIFETIME;
    EXPECT_EQ(store.create("b", session, NOW).status, StoreStatus::Done);
    EXPECT_EQ(store.create("c", session, NOW).status, StoreStatus::Full);
    EXPECT_EQ(store.remove("b", NOW).status, StoreStatus::Done);
    EXPECT_EQ(store.create("c", session, NOW).status, StoreStatus::Done);
    // The store holds "a" and "c" here, and one second before "a" expires it is still full.
    EXPECT_EQ(store.create("d", session, NOW + LIFETIME - 1).status, StoreStatus::Full);
    // "a" expires: the next call forgets it.
    EXPECT_EQ(store.create("d", session, NOW + LIFETIME).status, StoreStatus::Done);
    // "c" and "d" are left.
    EXPECT_EQ(store.size(), 2u);
}

// Of four sessions, one answered, one ended and two never answered (one waiting, one whose evidence
// is being verified), only the two never answered count as expired, once their expiry has come.
TEST(MemorySessionStore, CountsTheSessionsThatExpiredBeforeTheyWereComplete)
{
    MemorySessionStore store(10);
    for (const char* id : {"waiting", "processing", "complete", "removed"}) {
        ASSERT_EQ(store.create(id, waitingSession(), NOW).status, StoreStatus::Done) << id;
    }
    ASSERT_EQ(store.take("processing", NOW).status, StoreStatus::Done);
    ASSERT_EQ(store.take("complete", NOW).status, StoreStatus::Done);
    ASSERT_EQ(store.complete("complete", "sha256:00", "result", NOW).status, StoreStatus::Done);
    ASSERT_EQ(store.remove("removed", NOW).status, StoreStatus::Done);
    // The count depends on the time passed in: at NOW + 59 nothing has expired yet, and at NOW +
    // 60 the waiting and the processing session have.
    EXPECT_EQ(store.expiredIncomplete(NOW + LIFETIME - 1), 0u);
    EXPECT_EQ(store.expiredIncomplete(NOW + LIFETIME), 2u);
    // The expired sessions are dropped from the store by then, the complete one included, although
    // it was not counted.
    EXPECT_EQ(store.size(), 0u);
    // The number is a running total that the earlier call did not reset; a later time with nothing
    // new to expire leaves it at 2.
    EXPECT_EQ(store.expiredIncomplete(NOW + 2 * LIFETIME), 2u) << "each is counted once";
}

TEST(MemorySessionStore, OneOfManyConcurrentTakesWins)
{
    MemorySessionStore store(10);
    ASSERT_EQ(store.create("s", waitingSession(), NOW).status, StoreStatus::Done);
    // Counted by several threads at once, so it has to be atomic.
    std::atomic<int> won{0};
    std::vector<std::thread> takers;
    for (int i = 0; i < 8; ++i) {
        // The threads use store and won by reference, so they have to be joined before the test
        // returns.
        takers.emplace_back([&] { won += store.take("s", NOW).status == StoreStatus::Done ? 1 : 0; });
    }
    for (std::thread& taker : takers) {
        taker.join();
    }
    EXPECT_EQ(won.load(), 1);
}

TEST(RedisSessionStore, SaysWhyItCannotBeUsedAndRecovers)
{
    if (!RedisServer::shared().running()) {
        GTEST_SKIP() << "redis-server is not installed (scripts/setup.sh installs it)";
    }
    // Nothing listens on the port of a socket bound and not listening.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose; getsockname reads the choice back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    // Made while the socket still holds the port, so no other process can have started listening
    // there.
    RedisSessionStore unreachable(RedisAddress{"127.0.0.1", ntohs(address.sin_port), 0}, RedisLimits{});
    close(socket);
    // Only the start of the address is matched, because the port differs from run to run.
    EXPECT_NE(unreachable.problem().find("cannot connect to Redis at redis://127.0.0.1:"), std::string::npos)
        << unreachable.problem();
    const StoreAnswer refused = unreachable.create("x", waitingSession(), NOW);
    // An unreachable server has a status of its own, so a caller can tell it from a session that
    // does not exist, and the answer carries a reason.
    EXPECT_EQ(refused.status, StoreStatus::Unavailable);
    EXPECT_FALSE(refused.problem.empty());

    // A second store, at the server that runs, reports no problem in the same process where the
    // first one failed.
    RedisSessionStore reachable(RedisServer::shared().address(), RedisLimits{});
    EXPECT_EQ(reachable.problem(), "");
}

// An address without a value means that the text has to be refused.
struct UrlCase {
    const char* name;
    const char* text;
    std::optional<RedisAddress> address;
};

void PrintTo(const UrlCase& c, std::ostream* out)
{
    *out << c.name;
}

class RedisUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(RedisUrl, ReadsHostPortAndDatabase)
{
    const UrlCase& c = GetParam();
    const auto parsed = parseRedisUrl(c.text);
    // An ASSERT, because the checks below dereference the expected address whenever the text was
    // parsed.
    ASSERT_EQ(parsed.has_value(), c.address.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->host, c.address->host);
        EXPECT_EQ(parsed->port, c.address->port);
        EXPECT_EQ(parsed->database, c.address->database);
        // Writing the address out and reading it again must give the same text. For [::1] the host
        // is kept without its brackets, so url() has to put them back or the second parse could
        // not tell host from port.
        EXPECT_EQ(parseRedisUrl(parsed->url())->url(), parsed->url());
    }
}

// The port has to be given and lie between 1 and 65535, so 0 and 65536 are refused. The database
// may be left out and is then 0; 7 is taken and 16 refused. A user name, another scheme or an
// empty host is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Rows, RedisUrl,
    ::testing::Values(UrlCase{"HostAndPort", "redis://127.0.0.1:6380", RedisAddress{"127.0.0.1", 6380, 0}},
                      UrlCase{"Database", "redis://cache.internal:6379/7", RedisAddress{"cache.internal", 6379, 7}},
                      UrlCase{"BracketedIpv6", "redis://[::1]:6379/0", RedisAddress{"::1", 6379, 0}},
                      UrlCase{"NoPort", "redis://127.0.0.1", std::nullopt},
                      UrlCase{"PortZero", "redis://127.0.0.1:0", std::nullopt},
                      UrlCase{"PortTooLarge", "redis://127.0.0.1:65536", std::nullopt},
                      UrlCase{"DatabaseOver15", "redis://127.0.0.1:6379/16", std::nullopt},
                      UrlCase{"Credentials", "redis://user@127.0.0.1:6379", std::nullopt},
                      UrlCase{"OtherScheme", "rediss://127.0.0.1:6379", std::nullopt},
                      UrlCase{"EmptyHost", "redis://:6379", std::nullopt}),
    [](const ::testing::TestParamInfo<UrlCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace movra::zuv::verifyd
