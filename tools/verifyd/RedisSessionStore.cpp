/*
 * Keeps sessions in Redis, one hash per session, over a small pool of hiredis connections. Each
 * operation hands its arguments to command() and turns the reply into a StoreAnswer, through
 * sessionFrom where the reply carries a session. take moves a session from waiting to processing,
 * release moves it back, and complete ends it; these are Lua scripts because Redis runs a script
 * as one unit, so two callers cannot both take a session. A background thread pings at an interval
 * to keep problem() current. mutex_ guards idle_, problem_ and stopping_ and is not held during
 * network calls.
 */
#include "RedisSessionStore.h"

#include <hiredis/hiredis.h>

#include <cerrno>
#include <charconv>

namespace movra::zuv::verifyd {

namespace {

constexpr std::string_view KEY_PREFIX = "zuv-verifyd:session:";
constexpr size_t MIN_NONCE_BYTES = 16;
constexpr size_t MAX_NONCE_BYTES = 64;
// A session hash holds six fields: twelve elements.
constexpr size_t MAX_REPLY_ELEMENTS = 16;

// A new waiting session, unless the id is taken. KEYS[1] the key; ARGV nonce, expiry, policy, TTL.
constexpr const char* CREATE_SCRIPT = R"(
if redis.call('EXISTS', KEYS[1]) == 1 then return 0 end
redis.call('HSET', KEYS[1], 'nonce', ARGV[1], 'expiry', ARGV[2], 'policy', ARGV[3], 'state', 'waiting')
redis.call('EXPIRE', KEYS[1], ARGV[4])
return 1)";
// {state before, the session's fields}; a waiting session becomes processing. 0 when there is none.
constexpr const char* TAKE_SCRIPT = R"(
local state = redis.call('HGET', KEYS[1], 'state')
if not state then return 0 end
if state == 'waiting' then redis.call('HSET', KEYS[1], 'state', 'processing') end
return {state, redis.call('HGETALL', KEYS[1])})";
// Only a session in processing goes back to waiting; a complete one keeps its result.
constexpr const char* RELEASE_SCRIPT = R"(
if redis.call('HGET', KEYS[1], 'state') ~= 'processing' then return 0 end
redis.call('HSET', KEYS[1], 'state', 'waiting')
return 1)";
// 1 done, 0 not processing, -1 gone. HSET keeps the key's TTL; a session gone meanwhile is not
// made again.
constexpr const char* COMPLETE_SCRIPT = R"(
local state = redis.call('HGET', KEYS[1], 'state')
if not state then return -1 end
if state ~= 'processing' then return 0 end
redis.call('HSET', KEYS[1], 'state', 'complete', 'digest', ARGV[1], 'result', ARGV[2])
return 1)";

struct ReplyFree {
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};

std::string keyOf(const std::string& id)
{
    return std::string(KEY_PREFIX) + id;
}

// The view lives only as long as the reply. It goes by len, not by a closing NUL, so a nonce with
// zero bytes in it comes through whole.
std::string_view textOf(const redisReply& reply)
{
    return std::string_view(reply.str, reply.len);
}

// tv_usec must stay below one million, hence the split: 1500 ms becomes 1 s and 500000 us.
timeval timevalOf(std::chrono::milliseconds duration)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(duration.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
    return value;
}

// The whole text must be the number: "63x" stops from_chars before the end and is refused, as are
// an empty text and a value too large for Number.
template <class Number>
std::optional<Number> numberOf(std::string_view text)
{
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// Does not set problem_ itself, so a malformed session found after a good command leaves problem()
// empty.
StoreAnswer unavailable(std::string problem)
{
    return StoreAnswer{StoreStatus::Unavailable, std::nullopt, std::move(problem)};
}

// A session from the fields of its hash (HGETALL: name, value, name, value, ...).
//   nonce   the challenge's bytes          expiry  seconds since the epoch, decimal
//   policy  the named policy, or empty     state   waiting, processing or complete
//   digest  and result, once complete
StoreAnswer sessionFrom(const redisReply& fields, int64_t now)
{
    if (fields.type != REDIS_REPLY_ARRAY || fields.elements % 2 != 0) {
        return unavailable("Redis answered something other than a session's fields");
    }
    // HGETALL answers a missing key with an empty array, not an error.
    if (fields.elements == 0) {
        return StoreAnswer{StoreStatus::NotFound, std::nullopt, {}};
    }
    Session session;
    bool haveNonce = false;
    bool haveExpiry = false;
    bool haveState = false;
    for (size_t i = 0; i < fields.elements; i += 2) {
        const redisReply& name = *fields.element[i];
        const redisReply& value = *fields.element[i + 1];
        if (name.type != REDIS_REPLY_STRING || value.type != REDIS_REPLY_STRING) {
            return unavailable("Redis holds a session field that is not a string");
        }
        const std::string_view field = textOf(name);
        const std::string_view text = textOf(value);
        if (field == "nonce") {
            session.nonce.assign(text.begin(), text.end());
            haveNonce = text.size() >= MIN_NONCE_BYTES && text.size() <= MAX_NONCE_BYTES;
        } else if (field == "expiry") {
            const auto expiry = numberOf<int64_t>(text);
            // The fallback values here and for the state never reach a caller: the matching flag
            // stays false and the session is refused below.
            session.expiry = expiry.value_or(0);
            haveExpiry = expiry.has_value();
        } else if (field == "policy") {
            session.policyId = std::string(text);
        } else if (field == "state") {
            const auto state = sessionStateNamed(text);
            session.state = state.value_or(SessionState::Waiting);
            haveState = state.has_value();
        } else if (field == "digest") {
            session.evidenceDigest = std::string(text);
        } else if (field == "result") {
            session.result = std::string(text);
        }
    }
    if (!haveNonce || !haveExpiry || !haveState) {
        return unavailable("Redis holds a session without a nonce of 16 to 64 bytes, an expiry or a state");
    }
    // Redis expires the key by its own clock; the service's decides as well.
    if (session.expiry <= now) {
        // With expiry 1000 a session is still found at 999 and gone at 1000.
        return StoreAnswer{StoreStatus::NotFound, std::nullopt, {}};
    }
    return StoreAnswer{StoreStatus::Done, std::move(session), {}};
}

} // namespace

struct RedisSessionStore::Reply {
    std::unique_ptr<redisReply, ReplyFree> value;
};

void RedisSessionStore::ContextFree::operator()(redisContext* context) const
{
    redisFree(context);
}

std::string RedisAddress::url() const
{
    const bool ipv6 = host.find(':') != std::string::npos;
    return "redis://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" + std::to_string(database);
}

std::optional<RedisAddress> parseRedisUrl(std::string_view text)
{
    constexpr std::string_view SCHEME = "redis://";
    if (!text.starts_with(SCHEME)) {
        return std::nullopt;
    }
    text.remove_prefix(SCHEME.size());
    RedisAddress address;
    if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
        const auto database = numberOf<unsigned>(text.substr(slash + 1));
        if (!database || *database > 15) {
            return std::nullopt;
        }
        address.database = *database;
        text = text.substr(0, slash);
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    const auto port = numberOf<unsigned>(text.substr(colon + 1));
    if (!port || *port == 0 || *port > 65535) {
        return std::nullopt;
    }
    address.port = static_cast<unsigned short>(*port);
    std::string_view host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const bool plain = !host.empty() && host.size() <= 253 && host.find_first_of("[]/@?#") == std::string_view::npos;
    if (!plain) {
        return std::nullopt;
    }
    address.host = std::string(host);
    return address;
}

RedisSessionStore::RedisSessionStore(RedisAddress address, RedisLimits limits)
    : address_(std::move(address)), limits_(limits)
{
    {
        // The answer is dropped: an unreachable Redis does not fail the constructor, but problem()
        // already tells of it when the constructor returns.
        Reply reply;
        command({"PING"}, reply);
    }
    prober_ = std::thread([this] { probe(); });
}

// stopping_ is set under the lock; otherwise probe could test it, miss the notification and sleep
// another interval. join waits for a PING under way, so this can take as long as that command's
// timeouts.
RedisSessionStore::~RedisSessionStore()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    prober_.join();
}

void RedisSessionStore::probe()
{
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, limits_.probeInterval, [this] { return stopping_; })) {
        // command locks mutex_ itself and would deadlock if it were still held here; other threads
        // can also use the pool meanwhile.
        lock.unlock();
        Reply reply;
        command({"PING"}, reply);
        lock.lock();
    }
}

void RedisSessionStore::noteProblem(std::string problem)
{
    const std::lock_guard lock(mutex_);
    problem_ = std::move(problem);
}

std::string RedisSessionStore::problem() const
{
    const std::lock_guard lock(mutex_);
    return problem_;
}

// Gives a connection with its timeouts set and its database selected, or null with the reason in
// problem; the caller passes that on to noteProblem.
RedisSessionStore::Connection RedisSessionStore::connect(std::string& problem) const
{
    Connection connection(
        redisConnectWithTimeout(address_.host.c_str(), address_.port, timevalOf(limits_.connectTimeout)));
    if (!connection) {
        problem = "out of memory";
        return nullptr;
    }
    if (connection->err != 0 || redisSetTimeout(connection.get(), timevalOf(limits_.commandTimeout)) != REDIS_OK) {
        problem = "cannot connect to Redis at " + address_.url() + ": " + connection->errstr;
        return nullptr;
    }
    // A new connection starts on database 0, and SELECT lasts as long as the connection, so one
    // from the pool needs no second SELECT.
    if (address_.database != 0) {
        const std::unique_ptr<redisReply, ReplyFree> selected(
            static_cast<redisReply*>(redisCommand(connection.get(), "SELECT %u", address_.database)));
        if (!selected || selected->type == REDIS_REPLY_ERROR) {
            problem = "Redis at " + address_.url() + " does not select the database: " +
                      (selected ? std::string(textOf(*selected)) : std::string(connection->errstr));
            return nullptr;
        }
    }
    return connection;
}

// Sends one command and reads its reply within the command timeout (each read and write, and all of
// them), refusing a reply that grows over maxReplyBytes before it is whole. The connection is fit
// for another command only when the answer is Done or a Redis error reply.
StoreAnswer RedisSessionStore::command(const std::vector<std::string>& arguments, Reply& reply)
{
    // A connection is out of the pool while in use, so no two threads share one. A return before
    // it is put back closes it; otherwise a late reply could be read as the answer to the next
    // command.
    Connection connection;
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            connection = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    std::string problem;
    if (!connection) {
        connection = connect(problem);
        if (!connection) {
            noteProblem(problem);
            return unavailable(problem);
        }
    }
    const auto failed = [&](const std::string& what) {
        const std::string text = "Redis at " + address_.url() + ": " + what;
        noteProblem(text);
        return unavailable(text);
    };
    // On a blocking socket a read or write timeout shows up as an I/O error with errno EAGAIN or
    // EWOULDBLOCK.
    const auto ioProblem = [&] {
        const bool timedOut = connection->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK);
        return failed(timedOut ? "no answer within " + std::to_string(limits_.commandTimeout.count()) + " ms"
                               : std::string(connection->errstr));
    };
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    // The lengths go along because a nonce is raw bytes and may contain a NUL.
    for (const std::string& argument : arguments) {
        argv.push_back(argument.data());
        lengths.push_back(argument.size());
    }
    if (redisAppendCommandArgv(connection.get(), static_cast<int>(argv.size()), argv.data(), lengths.data()) !=
        REDIS_OK) {
        return ioProblem();
    }
    // The socket timeout starts afresh with each read or write, so a peer sending a few bytes at a
    // time would never trip it. This deadline bounds them together. It is tested between calls, so
    // the last can overrun it: with a timeout of 500 ms, a read begun at 499 ms may last until 999
    // ms.
    const auto deadline = std::chrono::steady_clock::now() + limits_.commandTimeout;
    int written = 0;
    while (written == 0) {
        if (redisBufferWrite(connection.get(), &written) != REDIS_OK) {
            return ioProblem();
        }
        if (written == 0 && std::chrono::steady_clock::now() > deadline) {
            return failed("the command was not taken within the timeout");
        }
    }
    void* raw = nullptr;
    for (;;) {
        // Leaves raw null while the bytes read so far do not make a whole reply.
        if (redisGetReplyFromReader(connection.get(), &raw) != REDIS_OK) {
            return ioProblem();
        }
        if (raw != nullptr) {
            break;
        }
        if (connection->reader->len > limits_.maxReplyBytes) {
            return failed("a reply over " + std::to_string(limits_.maxReplyBytes) + " bytes");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return failed("no whole answer within " + std::to_string(limits_.commandTimeout.count()) + " ms");
        }
        if (redisBufferRead(connection.get()) != REDIS_OK) {
            return ioProblem();
        }
    }
    reply.value.reset(static_cast<redisReply*>(raw));
    {
        // Put back before the reply's type is looked at: an error reply was also read whole and
        // leaves the connection in step. When the pool is full, the connection is closed on
        // return.
        const std::lock_guard lock(mutex_);
        if (idle_.size() < limits_.maxIdleConnections) {
            idle_.push_back(std::move(connection));
        }
    }
    if (reply.value->type == REDIS_REPLY_ERROR) {
        return failed("refused: " + std::string(textOf(*reply.value)));
    }
    // The latest command to finish decides what problem() says, so one success clears an earlier
    // failure.
    noteProblem({});
    return StoreAnswer{StoreStatus::Done, std::nullopt, {}};
}

StoreAnswer RedisSessionStore::create(const std::string& id, const Session& session, int64_t now)
{
    // The stored expiry is absolute, the key's TTL relative: expiry 1300 at now 1000 gives 300
    // seconds. EXPIRE with zero or less would delete the key, so that case ends here.
    const int64_t lifetime = session.expiry - now;
    if (lifetime <= 0) {
        return StoreAnswer{StoreStatus::NotFound, std::nullopt, {}};
    }
    Reply reply;
    StoreAnswer answer =
        command({"EVAL", CREATE_SCRIPT, "1", keyOf(id), std::string(session.nonce.begin(), session.nonce.end()),
                 std::to_string(session.expiry), session.policyId, std::to_string(lifetime)},
                reply);
    if (answer.status != StoreStatus::Done) {
        return answer;
    }
    if (reply.value->type != REDIS_REPLY_INTEGER) {
        return unavailable("Redis answered the new session with something other than a number");
    }
    // An id taken already: 128 random bits make it a fault of the random source, not a client's.
    return reply.value->integer == 1 ? answer : unavailable("a session id was issued twice");
}

StoreAnswer RedisSessionStore::read(const std::string& id, int64_t now)
{
    Reply reply;
    StoreAnswer answer = command({"HGETALL", keyOf(id)}, reply);
    if (answer.status != StoreStatus::Done) {
        return answer;
    }
    if (reply.value->elements > MAX_REPLY_ELEMENTS) {
        return unavailable("Redis holds a session with too many fields");
    }
    return sessionFrom(*reply.value, now);
}

StoreAnswer RedisSessionStore::take(const std::string& id, int64_t now)
{
    Reply reply;
    StoreAnswer answer = command({"EVAL", TAKE_SCRIPT, "1", keyOf(id)}, reply);
    if (answer.status != StoreStatus::Done) {
        return answer;
    }
    const redisReply& value = *reply.value;
    if (value.type == REDIS_REPLY_INTEGER) {
        return StoreAnswer{StoreStatus::NotFound, std::nullopt, {}};
    }
    if (value.type != REDIS_REPLY_ARRAY || value.elements != 2 || value.element[0]->type != REDIS_REPLY_STRING ||
        value.element[1]->elements > MAX_REPLY_ELEMENTS) {
        return unavailable("Redis answered the evidence step with something other than a session");
    }
    StoreAnswer found = sessionFrom(*value.element[1], now);
    // The script reads the fields after its change, so their state is processing even for a
    // session just taken. Only the first element, the state before, tells two callers apart: the
    // first sees waiting and gets Done, the second sees processing and gets NotWaiting, with the
    // session still filled in.
    if (found.status == StoreStatus::Done && textOf(*value.element[0]) != "waiting") {
        found.status = StoreStatus::NotWaiting;
    }
    return found;
}

StoreAnswer RedisSessionStore::release(const std::string& id, int64_t)
{
    Reply reply;
    return command({"EVAL", RELEASE_SCRIPT, "1", keyOf(id)}, reply);
}

StoreAnswer RedisSessionStore::complete(const std::string& id, const std::string& evidenceDigest,
                                        const std::string& result, int64_t)
{
    Reply reply;
    StoreAnswer answer = command({"EVAL", COMPLETE_SCRIPT, "1", keyOf(id), evidenceDigest, result}, reply);
    // The script's 1 stays Done, 0 becomes NotWaiting and -1 NotFound. A second complete finds the
    // state complete, gets 0 and leaves the first result in place.
    if (answer.status == StoreStatus::Done && reply.value->type == REDIS_REPLY_INTEGER && reply.value->integer != 1) {
        answer.status = reply.value->integer == 0 ? StoreStatus::NotWaiting : StoreStatus::NotFound;
    }
    return answer;
}

StoreAnswer RedisSessionStore::remove(const std::string& id, int64_t)
{
    Reply reply;
    StoreAnswer answer = command({"DEL", keyOf(id)}, reply);
    // DEL answers with the number of keys removed, whatever state the session was in; 0 means
    // there was none.
    if (answer.status == StoreStatus::Done && reply.value->type == REDIS_REPLY_INTEGER && reply.value->integer == 0) {
        answer.status = StoreStatus::NotFound;
    }
    return answer;
}

} // namespace movra::zuv::verifyd
