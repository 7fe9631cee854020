// One fetch at a time for each platform, and a failure remembered for a while: the fetches are
// counted, the clock is the test's, and a request that waits is seen waiting before the fetch ends.
#include "appraisal/collateral/FetchFlights.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace movra::zuv::collateraltest {
namespace {

namespace store = movra::zuv::collateral;
using namespace std::chrono_literals;
using store::FetchOutcome;
using store::FetchStatus;

const store::Platform FIRST{{0x00, 0x90, 0x6E, 0xA1, 0x00, 0x00}, store::CaType::Platform};
const store::Platform SECOND{{0x00, 0x90, 0x6E, 0xA2, 0x00, 0x00}, store::CaType::Processor};

// A clock that moves only when the test moves it.
struct TestClock {
    std::chrono::steady_clock::time_point now{};
    store::FetchFlights::Clock reader()
    {
        return [this] { return now; };
    }
};

// A fetch that counts its calls and answers a given outcome.
struct CountedFetch {
    std::atomic<int> calls{0};
    FetchOutcome answer;
    store::FetchFlights::Fetch function()
    {
        return [this] {
            ++calls;
            return answer;
        };
    }
};

// A fetch that, once entered, waits until the test lets it end.
struct HeldFetch {
    std::atomic<int> calls{0};
    std::atomic<bool> entered{false};
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
    FetchOutcome answer{FetchStatus::NotServed, "tcb-info: HTTP 404", "unit tcb-info/00906EA10000: HTTP 404", false};
    std::once_flag once;
    // Ends every fetch that is held, now and later; again is harmless.
    void letGo()
    {
        std::call_once(once, [this] { release.set_value(); });
    }
    store::FetchFlights::Fetch function()
    {
        return [this] {
            ++calls;
            entered = true;
            released.wait();
            return answer;
        };
    }
};

// Lets the held fetches end when the test leaves its scope, also when an assertion ends it early,
// so that a failure does not leave threads waiting for ever.
struct LetGoAtExit {
    HeldFetch& held;
    ~LetGoAtExit() { held.letGo(); }
};

// Waits (bounded, so that a broken flight fails the test instead of hanging it) until condition holds.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 60'000 && !condition(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

struct RememberCase {
    const char* name;
    FetchStatus first; // the outcome of the first fetch
    std::chrono::milliseconds rememberFor;
    std::chrono::milliseconds later; // when the second request comes, after the first fetch
    int fetches;                     // fetches made for the two requests
};

void PrintTo(const RememberCase& row, std::ostream* out)
{
    *out << row.name;
}

class FetchFlightsRemember : public testing::TestWithParam<RememberCase> {};

TEST_P(FetchFlightsRemember, AFailureIsAnsweredWithoutFetchingUntilItIsForgotten)
{
    const RememberCase& row = GetParam();
    TestClock clock;
    store::FetchFlights flights(1s, row.rememberFor, clock.reader());
    CountedFetch fetch;
    fetch.answer = FetchOutcome{row.first, "why", "why, for a client", false};

    const FetchOutcome first = flights.obtain(FIRST, fetch.function());
    EXPECT_EQ(first.status, row.first);
    EXPECT_FALSE(first.remembered);
    clock.now += row.later;
    const FetchOutcome second = flights.obtain(FIRST, fetch.function());
    EXPECT_EQ(second.status, row.first);
    EXPECT_EQ(second.remembered, row.fetches == 1);
    EXPECT_EQ(second.unitMessage, "why, for a client");
    EXPECT_EQ(fetch.calls.load(), row.fetches);
    EXPECT_EQ(flights.fetchesStarted(), static_cast<size_t>(row.fetches));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FetchFlightsRemember,
    testing::Values(RememberCase{"NotServedWithinTheTime", FetchStatus::NotServed, 60s, 59s, 1},
                    RememberCase{"UnavailableWithinTheTime", FetchStatus::Unavailable, 60s, 59'999ms, 1},
                    RememberCase{"RefusedWithinTheTime", FetchStatus::Refused, 60s, 0s, 1},
                    RememberCase{"ForgottenAtTheTime", FetchStatus::NotServed, 60s, 60s, 2},
                    RememberCase{"ForgottenAfterTheTime", FetchStatus::Unavailable, 60s, 3600s, 2},
                    RememberCase{"NothingRememberedWithATimeOfZero", FetchStatus::NotServed, 0s, 0s, 2},
                    // The store holds the units then: the next miss of the platform is a new one.
                    RememberCase{"ASuccessIsNotRemembered", FetchStatus::Fetched, 60s, 0s, 2}),
    [](const testing::TestParamInfo<RememberCase>& row) { return std::string(row.param.name); });

TEST(FetchFlights, RequestsForAPlatformBeingFetchedWaitForThatFetchAndShareItsOutcome)
{
    TestClock clock;
    store::FetchFlights flights(60s, 60s, clock.reader());
    HeldFetch held;
    constexpr size_t REQUESTS = 50;
    std::vector<std::future<FetchOutcome>> answers;
    const LetGoAtExit letGo{held};
    answers.push_back(std::async(std::launch::async, [&] { return flights.obtain(FIRST, held.function()); }));
    ASSERT_TRUE(eventually([&] { return held.entered.load(); }));
    for (size_t i = 1; i < REQUESTS; ++i) {
        answers.push_back(std::async(std::launch::async, [&] { return flights.obtain(FIRST, held.function()); }));
    }
    ASSERT_TRUE(eventually([&] { return flights.waiting() == REQUESTS - 1; })) << flights.waiting() << " waiting";
    held.letGo();
    for (auto& answer : answers) {
        const FetchOutcome outcome = answer.get();
        EXPECT_EQ(outcome.status, FetchStatus::NotServed);
        EXPECT_EQ(outcome.unitMessage, held.answer.unitMessage);
    }
    EXPECT_EQ(held.calls.load(), 1);
    EXPECT_EQ(flights.fetchesStarted(), 1u);
    EXPECT_EQ(flights.waiting(), 0u);
    // And the shared failure is remembered for the next request.
    EXPECT_TRUE(flights.obtain(FIRST, held.function()).remembered);
    EXPECT_EQ(held.calls.load(), 1);
}

TEST(FetchFlights, AWaitPastItsLimitEndsWithoutStartingAnotherFetch)
{
    TestClock clock;
    // A wait limit of zero: the waiting request gives up at once, whatever the machine's speed.
    store::FetchFlights flights(0ms, 60s, clock.reader());
    HeldFetch held;
    auto first = std::async(std::launch::async, [&] { return flights.obtain(FIRST, held.function()); });
    const LetGoAtExit letGo{held};
    ASSERT_TRUE(eventually([&] { return held.entered.load(); }));
    const FetchOutcome waited = flights.obtain(FIRST, held.function());
    EXPECT_EQ(waited.status, FetchStatus::WaitTimedOut);
    EXPECT_EQ(held.calls.load(), 1);
    held.letGo();
    EXPECT_EQ(first.get().status, FetchStatus::NotServed);
    EXPECT_EQ(flights.fetchesStarted(), 1u);
}

TEST(FetchFlights, EachPlatformHasAFlightOfItsOwn)
{
    TestClock clock;
    store::FetchFlights flights(60s, 60s, clock.reader());
    HeldFetch firstHeld;
    HeldFetch secondHeld;
    auto first = std::async(std::launch::async, [&] { return flights.obtain(FIRST, firstHeld.function()); });
    auto second = std::async(std::launch::async, [&] { return flights.obtain(SECOND, secondHeld.function()); });
    const LetGoAtExit letFirstGo{firstHeld};
    const LetGoAtExit letSecondGo{secondHeld};
    // Both fetches run at once: neither platform waits for the other's.
    ASSERT_TRUE(eventually([&] { return firstHeld.entered.load() && secondHeld.entered.load(); }));
    EXPECT_EQ(flights.waiting(), 0u);
    firstHeld.letGo();
    secondHeld.letGo();
    first.get();
    second.get();
    EXPECT_EQ(flights.fetchesStarted(), 2u);
}

TEST(FetchFlights, AFetchThatThrowsIsAnUnavailableOutcomeAndIsRemembered)
{
    TestClock clock;
    store::FetchFlights flights(1s, 60s, clock.reader());
    int calls = 0;
    const auto throwing = [&calls]() -> FetchOutcome {
        ++calls;
        throw std::bad_alloc();
    };
    EXPECT_EQ(flights.obtain(FIRST, throwing).status, FetchStatus::Unavailable);
    const FetchOutcome again = flights.obtain(FIRST, throwing);
    EXPECT_EQ(again.status, FetchStatus::Unavailable);
    EXPECT_TRUE(again.remembered);
    EXPECT_EQ(calls, 1);
}

TEST(FetchFlights, TheRememberedFailuresAreBoundedAndTheOldestGoesFirst)
{
    TestClock clock;
    store::FetchFlights flights(1s, 60s, clock.reader(), 2);
    CountedFetch fetch;
    fetch.answer = FetchOutcome{FetchStatus::NotServed, "none", "none", false};
    const store::Platform third{{0x00, 0x90, 0x6E, 0xA3, 0x00, 0x00}, store::CaType::Platform};
    for (const store::Platform& platform : {FIRST, SECOND, third}) {
        flights.obtain(platform, fetch.function());
        clock.now += 1s;
    }
    EXPECT_EQ(fetch.calls.load(), 3);
    // The third took the first's place: the first is fetched again, the second and third are not.
    EXPECT_TRUE(flights.obtain(SECOND, fetch.function()).remembered);
    EXPECT_TRUE(flights.obtain(third, fetch.function()).remembered);
    EXPECT_FALSE(flights.obtain(FIRST, fetch.function()).remembered);
    EXPECT_EQ(fetch.calls.load(), 4);
}

} // namespace
} // namespace movra::zuv::collateraltest
