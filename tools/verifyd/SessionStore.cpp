/*
 * Keeps sessions in two structures under one mutex: a map from id to session, and a set of
 * (expiry, id) pairs that puts the next to expire first. Each call that takes a time first drops
 * what has expired by then, so the steps after it see live sessions only. A session moves from
 * waiting to processing by take, back by release, and on to complete by complete. Answers carry
 * copies, so a caller never holds a reference into the map once the lock is gone.
 */
#include "SessionStore.h"

namespace movra::zuv::verifyd {

namespace {

// Indexed by the value of SessionState, so the order must be that of the enumerators;
// sessionStateNamed turns the index back into a state.
constexpr std::string_view STATE_NAMES[] = {"waiting", "processing", "complete"};

StoreAnswer answer(StoreStatus status)
{
    return StoreAnswer{status, std::nullopt, {}};
}

} // namespace

std::string_view sessionStateName(SessionState state)
{
    return STATE_NAMES[static_cast<size_t>(state)];
}

std::optional<SessionState> sessionStateNamed(std::string_view name)
{
    for (size_t i = 0; i < std::size(STATE_NAMES); ++i) {
        if (STATE_NAMES[i] == name) {
            return static_cast<SessionState>(i);
        }
    }
    return std::nullopt;
}

void MemorySessionStore::forgetExpired(int64_t now)
{
    // The set is sorted by expiry, so the loop stops at the first session still alive. The bound
    // is inclusive: a session with expiry 100 is alive at 99 and gone at 100.
    while (!byExpiry_.empty() && byExpiry_.begin()->first <= now) {
        if (const auto found = sessions_.find(byExpiry_.begin()->second);
            found != sessions_.end() && found->second.state != SessionState::Complete) {
            ++expiredIncomplete_;
        }
        // The id is read from the set's first entry, so that entry has to be erased last.
        sessions_.erase(byExpiry_.begin()->second);
        byExpiry_.erase(byExpiry_.begin());
    }
}

StoreAnswer MemorySessionStore::create(const std::string& id, const Session& session, int64_t now)
{
    const std::lock_guard lock(mutex_);
    forgetExpired(now);
    // Checked after the expired are dropped, so they take no room from a new session.
    if (sessions_.size() >= maxSessions_) {
        return answer(StoreStatus::Full);
    }
    // A session already expired is not inserted, and an id in use leaves the session stored under
    // it unchanged.
    if (session.expiry <= now || !sessions_.emplace(id, session).second) {
        return answer(StoreStatus::NotFound);
    }
    byExpiry_.emplace(session.expiry, id);
    return answer(StoreStatus::Done);
}

StoreAnswer MemorySessionStore::read(const std::string& id, int64_t now)
{
    const std::lock_guard lock(mutex_);
    forgetExpired(now);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return answer(StoreStatus::NotFound);
    }
    return StoreAnswer{StoreStatus::Done, found->second, {}};
}

StoreAnswer MemorySessionStore::take(const std::string& id, int64_t now)
{
    const std::lock_guard lock(mutex_);
    forgetExpired(now);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return answer(StoreStatus::NotFound);
    }
    // Test and change happen under one lock, so of two callers with the same id the second finds
    // Processing and gets NotWaiting.
    if (found->second.state != SessionState::Waiting) {
        return StoreAnswer{StoreStatus::NotWaiting, found->second, {}};
    }
    found->second.state = SessionState::Processing;
    return StoreAnswer{StoreStatus::Done, found->second, {}};
}

StoreAnswer MemorySessionStore::release(const std::string& id, int64_t now)
{
    const std::lock_guard lock(mutex_);
    forgetExpired(now);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return answer(StoreStatus::NotFound);
    }
    // In the other states nothing changes and the answer is still Done, so a repeated release does
    // no harm and a complete session keeps its result.
    if (found->second.state == SessionState::Processing) {
        found->second.state = SessionState::Waiting;
    }
    return answer(StoreStatus::Done);
}

StoreAnswer MemorySessionStore::complete(const std::string& id, const std::string& evidenceDigest,
                                         const std::string& result, int64_t now)
{
    const std::lock_guard lock(mutex_);
    forgetExpired(now);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return answer(StoreStatus::NotFound);
    }
    if (found->second.state != SessionState::Processing) {
        return StoreAnswer{StoreStatus::NotWaiting, found->second, {}};
    }
    found->second.state = SessionState::Complete;
    found->second.evidenceDigest = evidenceDigest;
    found->second.result = result;
    return StoreAnswer{StoreStatus::Done, found->second, {}};
}

StoreAnswer MemorySessionStore::remove(const std::string& id, int64_t now)
{
    const std::lock_guard lock(mutex_);
    forgetExpired(now);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return answer(StoreStatus::NotFound);
    }
    // The pair must match the one create added, which holds because no call changes a session's
    // expiry. It is built from found, so it goes before the map's entry does.
    byExpiry_.erase({found->second.expiry, id});
    sessions_.erase(found);
    return answer(StoreStatus::Done);
}

std::optional<uint64_t> MemorySessionStore::expiredIncomplete(int64_t now)
{
    const std::lock_guard lock(mutex_);
    // Counts the sessions that expired since the last call before the total is read.
    forgetExpired(now);
    return expiredIncomplete_;
}

size_t MemorySessionStore::size() const
{
    const std::lock_guard lock(mutex_);
    return sessions_.size();
}

} // namespace movra::zuv::verifyd
