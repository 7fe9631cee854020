// Sessions kept in Redis, so that every replica pointed at one Redis serves every session: a session
// is a hash under "zuv-verifyd:session:ID" whose TTL is the session's lifetime, and the evidence step
// takes it with one script (waiting -> processing), which Redis runs atomically.
#pragma once

#include "SessionStore.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct redisContext;

namespace movra::zuv::verifyd {

struct RedisAddress {
    std::string host;
    unsigned short port = 6379;
    unsigned database = 0;

    // "redis://HOST:PORT/DB"
    std::string url() const;
};

// redis://HOST:PORT[/DB]: the host a name or an IPv4 address (or [IPv6]), the port 1 to 65535, the
// database 0 to 15; nullopt for anything else.
std::optional<RedisAddress> parseRedisUrl(std::string_view text);

// The bounds of every call to Redis.
struct RedisLimits {
    std::chrono::milliseconds connectTimeout{1000};
    std::chrono::milliseconds commandTimeout{1000}; // each read or write, and the whole reply
    size_t maxReplyBytes = 64 * 1024;               // larger replies are refused unread
    size_t maxIdleConnections = 16;
    std::chrono::milliseconds probeInterval{1000}; // how often problem() is brought up to date
};

class RedisSessionStore final : public SessionStore {
public:
    // Connects lazily; a thread of its own pings Redis every probeInterval so that problem() says
    // whether Redis answers even while no session is asked for.
    RedisSessionStore(RedisAddress address, RedisLimits limits);
    ~RedisSessionStore() override;
    RedisSessionStore(const RedisSessionStore&) = delete;
    RedisSessionStore& operator=(const RedisSessionStore&) = delete;

    StoreAnswer create(const std::string& id, const Session& session, int64_t now) override;
    StoreAnswer read(const std::string& id, int64_t now) override;
    StoreAnswer take(const std::string& id, int64_t now) override;
    StoreAnswer release(const std::string& id, int64_t now) override;
    StoreAnswer complete(const std::string& id, const std::string& evidenceDigest, const std::string& result,
                         int64_t now) override;
    StoreAnswer remove(const std::string& id, int64_t now) override;
    std::string problem() const override;
    // Redis forgets an expired session itself, unseen by the service.
    std::optional<uint64_t> expiredIncomplete(int64_t) override { return std::nullopt; }

private:
    struct ContextFree {
        void operator()(redisContext* context) const;
    };
    using Connection = std::unique_ptr<redisContext, ContextFree>;
    struct Reply;

    // One command on a connection of the pool (made when none is idle); the reply, or the problem.
    StoreAnswer command(const std::vector<std::string>& arguments, Reply& reply);
    Connection connect(std::string& problem) const;
    void noteProblem(std::string problem);
    void probe();

    const RedisAddress address_;
    const RedisLimits limits_;
    mutable std::mutex mutex_; // guards idle_, problem_ and stopping_
    std::vector<Connection> idle_;
    std::string problem_;
    bool stopping_ = false;
    std::condition_variable stop_;
    std::thread prober_;
};

} // namespace movra::zuv::verifyd
