/*
 * Answers the challenge-response endpoints: newSession issues a nonce under a random id, and a
 * POST of evidence to that session has the quote appraised against the nonce and returns a signed
 * result. handleSessionRequest is the entry; it checks path, method, accepted type and
 * configuration in that order, then hands over to newSession or evidence, or reads or removes the
 * session itself. The session's state lives in the context's store, whose take step lets one
 * request at a time work on a session. Evidence that yields no result gives the session back, so
 * the client can try again.
 */
#include "Sessions.h"

#include "AcceptHeader.h"
#include "Base64.h"
#include "NamedPolicies.h"
#include "SignedResults.h"
#include "zuv/appraisal/Ear.hpp"
#include "zuv/host/HexText.hpp"
#include "zuv/host/UtcDate.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>

namespace movra::zuv::verifyd {

namespace {

constexpr std::string_view PREFIX = "/challenge-response/v1/";
constexpr std::string_view NEW_SESSION = "/challenge-response/v1/newSession";
constexpr std::string_view SESSION = "/challenge-response/v1/session";
constexpr std::string_view JSON_TYPE = "application/json";
// The evidence a session takes, as its "accept" lists them.
constexpr std::string_view EVIDENCE_TYPES[] = {"application/octet-stream", "application/json"};
constexpr std::string_view SESSION_METHODS = "GET, POST, DELETE";

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Passes the length along, so the value needs no terminating null and may contain one.
void text(JsonWriter& writer, std::string_view value)
{
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

std::string base64(std::span<const uint8_t> bytes)
{
    // Four characters for every three bytes begun, plus one for the null that EVP_EncodeBlock
    // appends: 32 bytes need 4 * 11 + 1 = 45. It returns the length without the null, here 44, and
    // the resize cuts to that.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes.data(), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<size_t>(std::max(written, 0)));
    return encoded;
}

std::string lowerHex(std::span<const uint8_t> bytes)
{
    // The letters are lowered because isSessionId accepts lower case only; an id made here has to
    // pass that test when it comes back in a path.
    std::string hex = host::toHex(bytes);
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return hex;
}

// %XX decoded ('+' stays '+': base64 uses it); nullopt for a '%' not followed by two hex digits.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        unsigned value = 0;
        // Both digits must lie within the text: in "%41" the '%' is at 0 and 0 + 2 < 3, while "%4"
        // is refused.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // from_chars stops at the first character that is no hex digit, so "%4g" ends one short
        // and is refused.
        if (error != std::errc{} || end != text.data() + i + 3) {
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(value));
        i += 2;
    }
    return decoded;
}

// base64url or standard base64, padded or not.
std::optional<std::vector<uint8_t>> decodeAnyBase64(std::string text)
{
    for (char& c : text) {
        // Maps the two characters in which base64url differs to the standard ones, so a single
        // decoder serves both alphabets.
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    // Restores padding that was left off: a 16-byte nonce comes as 22 characters and gets two '='
    // to make 24. Text that is already padded has a length divisible by 4 and stays as it is.
    while (text.size() % 4 != 0) {
        text.push_back('=');
    }
    return decodeBase64(text);
}

bool isSessionId(std::string_view id)
{
    // The exact form newSessionId produces, two lower-case hex digits a byte. Anything else is
    // answered 404 without asking the store.
    return id.size() == 2 * SESSION_ID_BYTES &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> newSessionId()
{
    std::array<uint8_t, SESSION_ID_BYTES> bytes{};
    // No id is made when the generator fails; the zeroed array must not be used as one, since
    // knowing the id is what gives access to the session.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return std::nullopt;
    }
    return lowerHex(bytes);
}

ServiceResponse sessionResponse(unsigned status, std::string_view type, const Session& session)
{
    ServiceResponse response;
    response.status = status;
    response.contentType = std::string(type);
    response.body = sessionJson(session);
    return response;
}

// The store's refusals, as the client is told.
ServiceResponse storeRefusal(const StoreAnswer& answer)
{
    switch (answer.status) {
    case StoreStatus::NotFound:
        return errorResponse(404, "no such session: it was never issued, it has ended or it has expired");
    case StoreStatus::NotWaiting:
        return errorResponse(409, "the session has had its evidence already; ask for a new session");
    case StoreStatus::Full:
        return errorResponse(503, "the service holds as many sessions as it may (--max-sessions); retry later");
    // Callers come here only with a status other than Done, which is listed so that the switch
    // covers every enumerator. For Unavailable the store's own reason is passed on.
    case StoreStatus::Unavailable:
    case StoreStatus::Done:
        break;
    }
    return errorResponse(503, "sessions: " + answer.problem);
}

ServiceResponse newSession(ServiceContext& context, const ServiceRequest& request, std::string_view type)
{
    const size_t question = request.target.find('?');
    // The query is taken from the request's target; a target without '?' gives an empty query,
    // which is valid and leaves every parameter at its default.
    auto query = parseNewSessionQuery(question == std::string_view::npos ? std::string_view()
                                                                         : request.target.substr(question + 1));
    if (const auto* problem = std::get_if<RequestProblem>(&query)) {
        return errorResponse(400, problem->field + ": " + problem->message, problem->field);
    }
    NewSessionQuery& asked = std::get<NewSessionQuery>(query);
    // The name is looked up when the session is made, so a client learns of an unknown policy
    // before it produces evidence for the nonce.
    if (asked.policyId && !context.namedPolicies.contains(*asked.policyId)) {
        return errorResponse(400, "policyId: the service has no policy named '" + *asked.policyId + "'", "policyId");
    }
    Session session;
    session.nonce = std::move(asked.nonce);
    // An empty nonce means that the client sent none, as the parser refuses one shorter than the
    // minimum. The service then draws nonceSize random bytes.
    if (session.nonce.empty()) {
        session.nonce.resize(asked.nonceSize);
        if (RAND_bytes(session.nonce.data(), static_cast<int>(session.nonce.size())) != 1) {
            return errorResponse(503, "no random bytes for the nonce");
        }
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // With a lifetime of 60 a session made at 1000 is gone from 1060 on. Its state is left at the
    // default, waiting.
    session.expiry = now + context.sessionLifetimeSeconds;
    session.policyId = asked.policyId.value_or("");
    const auto id = newSessionId();
    if (!id) {
        return errorResponse(503, "no random bytes for the session's id");
    }
    const StoreAnswer created = context.sessions->create(*id, session, now);
    if (created.status != StoreStatus::Done) {
        return storeRefusal(created);
    }
    context.metrics.sessionsMade.fetch_add(1);
    ServiceResponse response = sessionResponse(201, type, session);
    // The session's JSON does not contain the id, so this location is where the client learns it.
    response.location = std::string(SESSION) + "/" + *id;
    return response;
}

ServiceResponse evidence(ServiceContext& context, const ServiceRequest& request, const std::string& id,
                         std::string_view type)
{
    // The body is decoded and checked before the session is taken, so a malformed request leaves
    // the session waiting with nothing to undo.
    auto decoded = decodeVerifyBody(request);
    if (auto* refusal = std::get_if<ServiceResponse>(&decoded)) {
        return std::move(*refusal);
    }
    VerifyRequest& input = std::get<VerifyRequest>(decoded);
    if (input.nonce) {
        return errorResponse(400, "nonce: a session's evidence takes the session's nonce, not one of its own", "nonce");
    }
    if (input.policyId) {
        return errorResponse(400, "policyId: a session's policy is named when the session is made (newSession)",
                             "policyId");
    }
    // One reading of the clock serves the take, the appraisal, the token and the completion, so
    // all of them judge by the same moment however long the verification lasts.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // From here on the session is processing and other evidence for it gets 409. Each later return
    // that made no result must release it, or it would stay blocked until it expires.
    const StoreAnswer taken = context.sessions->take(id, now);
    if (taken.status != StoreStatus::Done) {
        return storeRefusal(taken);
    }
    Session session = *taken.session;
    // Left unset when the session names no policy, which means the service's own.
    if (!session.policyId.empty()) {
        input.policyId = session.policyId;
    }
    AppraisalAudit audit;
    // The session's nonce is passed in as the one expected, which ties the quote to this
    // challenge. The audit is filled along the way and is attached to a refusal as well as to a
    // success, for the log line.
    auto appraised = appraiseRequest(context, input, session.nonce, now, audit);
    if (auto* refusal = std::get_if<ServiceResponse>(&appraised)) {
        // No result was made: the session may take its evidence again.
        context.sessions->release(id, now);
        refusal->audit = std::move(audit);
        return std::move(*refusal);
    }
    const appraisal::Appraisal& result = std::get<appraisal::Appraisal>(appraised);
    // The token carries the nonce too, so its reader can match the result to the session. The key
    // is dereferenced without a test because handleSessionRequest has already refused a service
    // without one.
    auto token =
        appraisal::buildEar(result, *context.published.signingKey, earOptions(context, now, base64(session.nonce)));
    if (!token.ok()) {
        context.sessions->release(id, now);
        return errorResponse(503, token.error().message);
    }
    std::array<uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(input.quote.data(), input.quote.size(), digest.data());
    // The local copy is completed alongside the stored one, so the response can be built from it
    // even if the store has dropped the session meanwhile.
    session.state = SessionState::Complete;
    session.evidenceDigest = "sha256:" + lowerHex(digest);
    session.result = std::move(token).value();
    // A session that expired while its evidence was verified still answers: it was taken in time.
    const StoreAnswer completed = context.sessions->complete(id, session.evidenceDigest, session.result, now);
    // NotFound is let through on purpose, for the late case above; only a store that could not be
    // reached turns the finished result into a 503.
    if (completed.status == StoreStatus::Unavailable) {
        return storeRefusal(completed);
    }
    context.metrics.sessionsCompleted.fetch_add(1);
    ServiceResponse response = sessionResponse(200, type, session);
    response.audit = std::move(audit);
    return response;
}

} // namespace

bool isSessionPath(std::string_view path)
{
    // Wider than the endpoints: any other path under the prefix counts as well and gets its 404
    // from handleSessionRequest.
    return path.starts_with(PREFIX);
}

std::string_view sessionEndpointOf(std::string_view path)
{
    // Returns one of three fixed texts, never the path itself, so the endpoint reported for a
    // request does not contain a session's id.
    if (path == NEW_SESSION) {
        return NEW_SESSION;
    }
    // The slash is required: ".../v1/sessions" is "other", while ".../v1/session/" is the session
    // endpoint with an empty id, which isSessionId then refuses.
    if (path.starts_with(SESSION) && path.size() > SESSION.size() && path[SESSION.size()] == '/') {
        return SESSION;
    }
    return "other";
}

std::variant<NewSessionQuery, RequestProblem> parseNewSessionQuery(std::string_view query)
{
    NewSessionQuery asked;
    bool sized = false;
    bool given = false;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        // Without a further '&' the count is npos and the pair is the whole rest. Empty pairs, as
        // in "a=1&&b=2" or after a trailing '&', are skipped.
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        const size_t equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        // A name without '=' gets an empty value, which each of the three parameters refuses
        // below. Only the value is percent-decoded, not the name.
        const auto value =
            percentDecoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        // A repeated parameter is refused rather than letting the first or the last win. Separate
        // flags are needed for the nonce and its size, since nonceSize holds a value even when
        // none was sent.
        const bool twice =
            (name == "nonceSize" && sized) || (name == "nonce" && given) || (name == "policyId" && asked.policyId);
        if (twice) {
            return RequestProblem{std::string(name), "given more than once"};
        }
        if (name == "nonceSize") {
            size_t size = 0;
            const auto [end, error] = value ? std::from_chars(value->data(), value->data() + value->size(), size)
                                            : std::from_chars_result{nullptr, std::errc::invalid_argument};
            // The error is tested first: when the value could not be decoded it is set, and the
            // tests that dereference value are not reached. Text after the number, as in "32x", is
            // refused too.
            if (error != std::errc{} || end != value->data() + value->size() || size < MIN_SESSION_NONCE_BYTES ||
                size > MAX_SESSION_NONCE_BYTES) {
                return RequestProblem{"nonceSize", "expected a number of bytes from 16 to 64"};
            }
            asked.nonceSize = size;
            sized = true;
        } else if (name == "nonce") {
            auto bytes = value ? decodeAnyBase64(*value) : std::nullopt;
            if (!bytes || bytes->size() < MIN_SESSION_NONCE_BYTES || bytes->size() > MAX_SESSION_NONCE_BYTES) {
                return RequestProblem{"nonce", "expected 16 to 64 bytes in base64url"};
            }
            asked.nonce = std::move(*bytes);
            given = true;
        } else if (name == "policyId") {
            if (!value || !isPolicyName(*value)) {
                return RequestProblem{"policyId", "expected a policy name: 1 to 64 of A-Z a-z 0-9 . _ -"};
            }
            asked.policyId = *value;
        } else {
            return RequestProblem{std::string(name),
                                  "unknown parameter; the parameters are nonceSize, nonce and policyId"};
        }
    }
    // Checked after the loop so that the order of the two parameters does not matter.
    if (sized && given) {
        return RequestProblem{"nonce", "give nonce or nonceSize, not both"};
    }
    return asked;
}

std::string sessionJson(const Session& session)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    text(writer, "nonce");
    text(writer, base64(session.nonce));
    text(writer, "expiry");
    text(writer, host::formatUtcDate(session.expiry));
    text(writer, "accept");
    writer.StartArray();
    for (const std::string_view type : EVIDENCE_TYPES) {
        text(writer, type);
    }
    writer.EndArray();
    text(writer, "state");
    text(writer, sessionStateName(session.state));
    // Left out, rather than written empty, when the session uses the service's policy.
    if (!session.policyId.empty()) {
        text(writer, "policyId");
        text(writer, session.policyId);
    }
    // Digest and result are set only on completion, so the two members appear in that state alone.
    if (session.state == SessionState::Complete) {
        text(writer, "evidenceDigest");
        text(writer, session.evidenceDigest);
        text(writer, "result");
        text(writer, session.result);
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

ServiceResponse handleSessionRequest(ServiceContext& context, const ServiceRequest& request, std::string_view path)
{
    // The checks run in a lambda so that each of its returns, refusals included, passes through
    // the line that sets the endpoint.
    ServiceResponse response = [&] {
        const std::string_view endpoint = sessionEndpointOf(path);
        const std::string_view id = endpoint == SESSION ? path.substr(SESSION.size() + 1) : std::string_view();
        // The path is judged before the method, so an unknown path gets 404 and never 405.
        if (endpoint == "other" || (endpoint == SESSION && !isSessionId(id))) {
            return errorResponse(404, endpoint == "other" ? "no such endpoint" : "no such session");
        }
        const bool isNew = endpoint == NEW_SESSION;
        const bool allowed = isNew ? request.method == "POST"
                                   : request.method == "GET" || request.method == "POST" || request.method == "DELETE";
        if (!allowed) {
            ServiceResponse refusal =
                errorResponse(405, std::string(endpoint) + " takes " + (isNew ? "POST" : std::string(SESSION_METHODS)));
            refusal.allow = isNew ? "POST" : std::string(SESSION_METHODS);
            return refusal;
        }
        // The order matters twice: the index chosen below refers to it, and the session type
        // stands before plain JSON. The body is the same for both; only the content type differs.
        constexpr std::string_view ANSWERS[] = {SESSION_TYPE, JSON_TYPE};
        const MediaTypeChoice choice = chooseMediaType(request.accept, ANSWERS);
        if (!choice.problem.empty()) {
            return errorResponse(400, choice.problem);
        }
        if (!choice.chosen) {
            return errorResponse(406, "a session is answered as " + std::string(SESSION_TYPE));
        }
        // Placed ahead of the dispatch because the handlers dereference both pointers without a
        // test of their own.
        if (!context.published.signingKey || !context.sessions) {
            return errorResponse(503, "sessions answer with a signed result, and this service has no --signing-key");
        }
        const std::string_view type = ANSWERS[*choice.chosen];
        if (isNew) {
            return newSession(context, request, type);
        }
        const std::string sessionId(id);
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        if (request.method == "POST") {
            return evidence(context, request, sessionId, type);
        }
        if (request.method == "DELETE") {
            // A session may be ended in any state, even while its evidence is being verified; that
            // request then finds it gone on completion and still answers with its result.
            const StoreAnswer removed = context.sessions->remove(sessionId, now);
            if (removed.status != StoreStatus::Done) {
                return storeRefusal(removed);
            }
            ServiceResponse ended;
            ended.status = 204;
            // A 204 has no body, so the default content type is cleared.
            ended.contentType.clear();
            return ended;
        }
        const StoreAnswer read = context.sessions->read(sessionId, now);
        return read.status == StoreStatus::Done ? sessionResponse(200, type, *read.session) : storeRefusal(read);
    }();
    response.endpoint = std::string(sessionEndpointOf(path));
    return response;
}

} // namespace movra::zuv::verifyd
