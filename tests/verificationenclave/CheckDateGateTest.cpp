// CheckDateGate: calls for the date in flight enter at once; a call for another date waits for the
// calls in flight to leave; later calls wait behind it whatever their date; a waiting call is
// admitted together with the calls for its date queued right behind it; in-flight calls always
// share one date, with many threads and dates.
#include "enclave/trusted/CheckDateGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using movra::zuv::enclave::CheckDateGate;
using namespace std::chrono_literals;

// Only guards against a hang: a passing run never waits this long.
constexpr auto HANG_GUARD = 10s;

// Threads that each enter the gate with a date, note that they are in, and stay until released.
// Every step waits until the gate and the callers have settled, as the gate reports it, so that the
// tests see a fixed order without sleeping.
class Callers {
public:
    explicit Callers(CheckDateGate& gate) : gate_(gate) {}
    ~Callers()
    {
        {
            const std::lock_guard lock(mutex_);
            everyoneReleased_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    // Starts a caller and returns once the gate holds it, waiting or admitted.
    void start(const std::string& name, int64_t date)
    {
        ++inGate_;
        threads_.emplace_back([this, name, date] {
            gate_.enter(date);
            std::unique_lock lock(mutex_);
            inside_.push_back(name);
            changed_.notify_all();
            changed_.wait(lock, [&] { return everyoneReleased_ || released_.contains(name); });
            lock.unlock();
            gate_.leave();
        });
        settle();
    }
    // Lets the caller leave the gate, and returns once the gate has admitted whoever comes next.
    void release(const std::string& name)
    {
        {
            const std::lock_guard lock(mutex_);
            released_.insert(name);
        }
        changed_.notify_all();
        --inGate_;
        settle();
    }
    // The callers that got in, in order.
    std::vector<std::string> inside()
    {
        const std::lock_guard lock(mutex_);
        return inside_;
    }

private:
    // Waits until the gate holds exactly the callers not yet released, and every caller it admitted
    // has noted itself inside. Once the gate holds them all, its occupancy stays put until the next
    // start or release.
    void settle()
    {
        ASSERT_TRUE(gate_.waitUntil(
            [&](const CheckDateGate::Occupancy& now) { return now.waiting + now.inFlight == inGate_; }, HANG_GUARD))
            << "the gate did not take in or let out a caller";
        const uint64_t admitted = gate_.occupancy().inFlight;
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, HANG_GUARD, [&] { return inside_.size() - released_.size() == admitted; }))
            << "an admitted caller did not get in";
    }

    CheckDateGate& gate_;
    uint64_t inGate_ = 0; // callers started and not yet released; used by the test's thread only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> inside_;
    std::set<std::string> released_;
    bool everyoneReleased_ = false;
    std::vector<std::thread> threads_;
};

using Names = std::vector<std::string>;

TEST(CheckDateGate, CallsForTheDateInFlightEnterAtOnce)
{
    CheckDateGate gate;
    Callers callers(gate);
    callers.start("a", 100);
    callers.start("b", 100);
    callers.start("c", 100);
    EXPECT_EQ(callers.inside(), (Names{"a", "b", "c"}));
}

TEST(CheckDateGate, ACallForAnotherDateWaitsForTheCallsInFlight)
{
    CheckDateGate gate;
    Callers callers(gate);
    callers.start("a", 100);
    callers.start("b", 100);
    callers.start("later date", 101);
    EXPECT_EQ(callers.inside(), (Names{"a", "b"}));
    callers.release("a");
    EXPECT_EQ(callers.inside(), (Names{"a", "b"}));
    callers.release("b");
    EXPECT_EQ(callers.inside(), (Names{"a", "b", "later date"}));
}

TEST(CheckDateGate, CallsBehindAWaitingCallWaitEvenForTheDateInFlight)
{
    CheckDateGate gate;
    Callers callers(gate);
    callers.start("a", 100);
    callers.start("other date", 101);
    callers.start("date in flight", 100);
    EXPECT_EQ(callers.inside(), (Names{"a"}));
    callers.release("a");
    EXPECT_EQ(callers.inside(), (Names{"a", "other date"}));
    callers.release("other date");
    EXPECT_EQ(callers.inside(), (Names{"a", "other date", "date in flight"}));
}

TEST(CheckDateGate, AWaitingCallIsAdmittedWithTheCallsForItsDateRightBehindIt)
{
    CheckDateGate gate;
    Callers callers(gate);
    callers.start("a", 100);
    callers.start("first of 101", 101);
    callers.start("second of 101", 101);
    callers.start("back to 100", 100);
    callers.start("third of 101", 101);
    callers.release("a");
    // The two calls for 101 in a row go in together; the one after the call for 100 waits its turn.
    // Admitted in one step, they note themselves in either order.
    const Names inside = callers.inside();
    ASSERT_EQ(inside.size(), 3u);
    Names admitted(inside.begin() + 1, inside.end());
    std::sort(admitted.begin(), admitted.end());
    EXPECT_EQ(admitted, (Names{"first of 101", "second of 101"}));
    callers.release("first of 101");
    callers.release("second of 101");
    EXPECT_EQ(callers.inside().back(), "back to 100");
    callers.release("back to 100");
    EXPECT_EQ(callers.inside().back(), "third of 101");
}

TEST(CheckDateGate, CallsInFlightAlwaysShareOneDate)
{
    CheckDateGate gate;
    // What is in flight, kept apart from the gate under a lock of its own.
    std::mutex flightMutex;
    int inFlight = 0;
    int64_t dateInFlight = 0;
    std::atomic<int> mixed{0};
    std::atomic<int> completed{0};
    constexpr int threadCount = 12;
    constexpr int callsPerThread = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            for (int i = 0; i < callsPerThread; ++i) {
                // Mostly the same date, now and then another: the shape of check dates that move.
                const int64_t date = (random() % 8 == 0) ? 200 + static_cast<int64_t>(random() % 3) : 200;
                gate.enter(date);
                {
                    const std::lock_guard lock(flightMutex);
                    if (inFlight++ == 0) {
                        dateInFlight = date;
                    } else if (dateInFlight != date) {
                        ++mixed;
                    }
                }
                std::this_thread::yield();
                {
                    const std::lock_guard lock(flightMutex);
                    --inFlight;
                }
                gate.leave();
                ++completed;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(completed.load(), threadCount * callsPerThread);
}

} // namespace
