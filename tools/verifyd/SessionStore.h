// The challenge-response sessions a service has issued, and the small interface of the stores that
// keep them: in this process (MemorySessionStore) or in Redis (RedisSessionStore), so that replicas
// share them. Every call takes the time it works at; none reads a clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movra::zuv::verifyd {

// waiting: issued, no evidence yet; processing: evidence taken, being verified; complete: answered.
enum class SessionState : uint8_t { Waiting, Processing, Complete };

// The text of a state in a session's JSON ("waiting", ...), and back; nullopt for any other text.
std::string_view sessionStateName(SessionState state);
std::optional<SessionState> sessionStateNamed(std::string_view name);

struct Session {
    std::vector<uint8_t> nonce; // the challenge, 16 to 64 bytes
    int64_t expiry = 0;         // seconds since the epoch; the session is gone from then on
    std::string policyId;       // the named policy it is appraised under; empty: the service's policy
    SessionState state = SessionState::Waiting;
    std::string evidenceDigest; // "sha256:" and the hex digest of the quote, once complete
    std::string result;         // the signed attestation result, once complete

    bool operator==(const Session&) const = default;
};

enum class StoreStatus : uint8_t {
    Done,
    NotFound,    // no such session, or it has expired
    NotWaiting,  // take, complete: the session is not in the state the step needs (take: session holds it)
    Full,        // create: the store holds as many sessions as it may
    Unavailable, // the store cannot be reached (problem says why)
};

struct StoreAnswer {
    StoreStatus status = StoreStatus::Done;
    std::optional<Session> session; // read and take: the session, when found
    std::string problem;            // Unavailable: why
};

class SessionStore {
public:
    virtual ~SessionStore() = default;

    // Keeps session, waiting, under id until session.expiry. Full when at the store's bound.
    virtual StoreAnswer create(const std::string& id, const Session& session, int64_t now) = 0;
    // The session as it is.
    virtual StoreAnswer read(const std::string& id, int64_t now) = 0;
    // In one atomic step, a waiting session becomes processing and is returned; a session in any
    // other state is NotWaiting. Of two takes of one session, on any replica, one alone is Done.
    virtual StoreAnswer take(const std::string& id, int64_t now) = 0;
    // A taken session waits again: its evidence gave no result (a quote the enclave cannot read,
    // a store without its collateral), so it may be answered again.
    virtual StoreAnswer release(const std::string& id, int64_t now) = 0;
    // A taken session becomes complete with the digest of its evidence and its result.
    virtual StoreAnswer complete(const std::string& id, const std::string& evidenceDigest, const std::string& result,
                                 int64_t now) = 0;
    // Ends a session in any state.
    virtual StoreAnswer remove(const std::string& id, int64_t now) = 0;
    // Empty while the store can be used, else why not (for /readyz).
    virtual std::string problem() const = 0;
    // The sessions that reached their expiry before they were complete, counted by the time now;
    // nullopt when the store forgets sessions on its own and cannot count them (Redis).
    virtual std::optional<uint64_t> expiredIncomplete(int64_t now) = 0;
};

// Sessions in this process, at most maxSessions alive at once; an expired one is forgotten at the
// next call. Every call is O(log n) in the sessions held, apart from forgetting the expired.
class MemorySessionStore final : public SessionStore {
public:
    explicit MemorySessionStore(size_t maxSessions) : maxSessions_(maxSessions) {}

    StoreAnswer create(const std::string& id, const Session& session, int64_t now) override;
    StoreAnswer read(const std::string& id, int64_t now) override;
    StoreAnswer take(const std::string& id, int64_t now) override;
    StoreAnswer release(const std::string& id, int64_t now) override;
    StoreAnswer complete(const std::string& id, const std::string& evidenceDigest, const std::string& result,
                         int64_t now) override;
    StoreAnswer remove(const std::string& id, int64_t now) override;
    std::string problem() const override { return {}; }
    std::optional<uint64_t> expiredIncomplete(int64_t now) override;

    // The sessions held, the expired not yet forgotten included.
    size_t size() const;

private:
    // Forgets the sessions whose expiry has come; the caller holds the lock.
    void forgetExpired(int64_t now);

    const size_t maxSessions_;
    mutable std::mutex mutex_;
    std::map<std::string, Session, std::less<>> sessions_;
    std::set<std::pair<int64_t, std::string>> byExpiry_;
    uint64_t expiredIncomplete_ = 0;
};

} // namespace movra::zuv::verifyd
