/*
 * Turns one HTTP request, already split into its parts, into one ServiceResponse. handleRequest
 * cuts the query from the target, gives session paths to the session code and looks the rest up in
 * a fixed route table. A verification settles the Accept header first, then decodes the body, then
 * lets appraiseRequest combine the policies, find the quote's platform and call the verifier. A
 * step that can refuse returns a variant of its value or a finished error response, which the
 * caller passes on. The caches, the counters and the draining flag are shared by all requests
 * through ServiceContext.
 */
#include "RequestHandler.h"

#include "AcceptHeader.h"
#include "FetchOnMiss.h"
#include "QuotePlatform.h"
#include "Sessions.h"
#include "SignedResults.h"
#include "StatusPage.h"
#include "VerifyRequest.h"
#include "appraisal/collateral/CollateralStore.h"
#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/appraisal/Ear.hpp"
#include "zuv/host/HexText.hpp"
#include "zuv/host/Names.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <ctime>
#include <span>
#include <variant>

namespace movra::zuv::verifyd {

namespace {

constexpr std::string_view JSON_TYPE = "application/json";
constexpr std::string_view QUOTE_TYPE = "application/octet-stream";
constexpr std::string_view EAR_TYPE = "application/eat+jwt";
// What a diagnosis note calls the quote of a request.
constexpr std::string_view REQUEST_QUOTE_NAME = "the request's quote";
// What an answer calls the trust anchor file, in place of its path on this machine.
constexpr std::string_view TRUST_ANCHOR_NAME = "the service's trust anchor file";

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed along, since a string_view need not end in a zero byte. It writes keys as
// well as values: the writer takes a string in key position as the key.
void text(JsonWriter& writer, std::string_view value)
{
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Ends the body with a newline, as the literal bodies of /healthz and /readyz do.
std::string written(const rapidjson::StringBuffer& buffer)
{
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// Media types and their parameters compare without regard to case.
std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        // std::tolower is undefined for a negative value, which a plain char above 0x7F can be,
        // hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// The media type without parameters, lower-case.
std::string mediaType(std::string_view header)
{
    // Without a ';' find gives npos and substr keeps the whole header. "Application/JSON ;
    // charset=utf-8" is cut to "application/json " and the loop below drops the blank before the
    // semicolon.
    std::string type = lowerCase(header.substr(0, header.find(';')));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) {
        type.pop_back();
    }
    return type;
}

// Leaves endpoint, allow and audit at their defaults; handleRequest sets the endpoint once the
// route is done.
ServiceResponse answerWith(unsigned status, std::string contentType, std::string body)
{
    ServiceResponse response;
    response.status = status;
    response.contentType = std::move(contentType);
    response.body = std::move(body);
    return response;
}

// The enclave could not read the quote, or the call itself failed.
ServiceResponse enclaveRefusal(const host::Error& error)
{
    // These two kinds are put down to the quote the client sent, so they name the field "quote";
    // any other kind is answered as the service's own failure.
    if (error.kind == host::ErrorKind::EnclaveFailed || error.kind == host::ErrorKind::InvalidArgument) {
        return errorResponse(400, "quote: the enclave cannot read it: " + error.message, "quote");
    }
    return errorResponse(503, "the enclave call failed: " + error.message);
}

// Why no appraisal was made, as the client is told: a quote the enclave cannot read is the client's
// (400), a store without the quote's platform is 422 with the FMSPC and CA type to fetch, anything
// else is the service's (503).
ServiceResponse appraisalRefusal(const appraisal::AppraisalError& refusal)
{
    using Stage = appraisal::AppraisalError::Stage;
    const host::Error& error = refusal.error;
    // Only the Collateral stage leaves the switch; the code below it may therefore take the error
    // for one of the store.
    switch (refusal.stage) {
    case Stage::Platform:
    case Stage::Verification:
        return enclaveRefusal(error);
    case Stage::Collateral:
        break;
    case Stage::Appraisal:
        return errorResponse(503, error.message);
    }
    // The client can act only on a missing file whose platform is known, because the 422 names
    // what to fetch. The second test also guards the uses of refusal.platform below.
    if (error.kind != host::ErrorKind::FileMissing || !refusal.platform) {
        return errorResponse(503, "the collateral store cannot be read: " + error.message);
    }
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    text(writer, "error");
    text(writer, "the store holds no collateral for the quote's FMSPC and CA type");
    text(writer, "fmspc");
    text(writer, host::toHex(refusal.platform->fmspc));
    text(writer, "caType");
    text(writer, refusal.platform->caType);
    writer.EndObject();
    return answerWith(422, std::string(JSON_TYPE), written(buffer));
}

// The media type to answer with, by the request's Accept header among those this service can
// give, or the 400 or 406 that says why there is none.
std::variant<std::string_view, ServiceResponse> answerType(std::string_view accept, bool signs)
{
    constexpr std::string_view BOTH[] = {JSON_TYPE, EAR_TYPE};
    // JSON comes first, so a service without a signing key offers just the first element. Index 1
    // is the signed form wherever BOTH is used.
    const std::span<const std::string_view> offered(BOTH, signs ? 2 : 1);
    const MediaTypeChoice choice = chooseMediaType(accept, offered);
    if (!choice.problem.empty()) {
        return errorResponse(400, choice.problem);
    }
    if (choice.chosen) {
        // The view returned points at a string literal, not into the local array, so it stays
        // valid after the return.
        return offered[*choice.chosen];
    }
    // Asks again as if the service could sign. If the choice is then index 1, the missing key is
    // the one obstacle, and the client is told so instead of getting the general 406.
    if (!signs && chooseMediaType(accept, BOTH).chosen == 1) {
        return errorResponse(406, "this service has no signing key: ask for application/json");
    }
    return errorResponse(406, "the Accept header accepts none of the answer's media types (" + std::string(JSON_TYPE) +
                                  (signs ? ", " + std::string(EAR_TYPE) : "") + ")");
}

// The answer has no signed form, so answerType is asked with signs false and its value serves only
// as a check. The body is decoded as for /v1/verify, but of the result only the quote is used, and
// no policy is applied.
ServiceResponse fmspc(ServiceContext& context, const ServiceRequest& request)
{
    auto type = answerType(request.accept, false);
    if (auto* refusal = std::get_if<ServiceResponse>(&type)) {
        return std::move(*refusal);
    }
    auto decoded = decodeVerifyBody(request);
    if (auto* response = std::get_if<ServiceResponse>(&decoded)) {
        return std::move(*response);
    }
    const auto answer = platformOf(context.verifier.enclave(), std::get<VerifyRequest>(decoded).quote,
                                   context.platformCache, context.metrics);
    if (!answer.ok()) {
        return enclaveRefusal(answer.error());
    }
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    text(writer, "fmspc");
    text(writer, host::toHex(answer.value().fmspc));
    text(writer, "caType");
    text(writer, answer.value().caType);
    writer.EndObject();
    return answerWith(200, std::string(JSON_TYPE), written(buffer));
}

// The Accept header and the body are checked before any enclave call, so a request that cannot be
// answered costs no verification. The clock is read once, so the appraisal and the signed token
// share the same now.
ServiceResponse verify(ServiceContext& context, const ServiceRequest& request)
{
    // The EAR type is offered only when a signing key exists; the dereference of signingKey below
    // relies on this.
    auto type = answerType(request.accept, context.published.signingKey != nullptr);
    if (auto* refusal = std::get_if<ServiceResponse>(&type)) {
        return std::move(*refusal);
    }
    const bool wantsEar = std::get<std::string_view>(type) == EAR_TYPE;
    auto decoded = decodeVerifyBody(request);
    if (auto* response = std::get_if<ServiceResponse>(&decoded)) {
        return std::move(*response);
    }
    const VerifyRequest& input = std::get<VerifyRequest>(decoded);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Made before the appraisal, so that appraiseRequest can fill its audit in place, whether it
    // succeeds or refuses.
    ServiceResponse response;
    auto appraised = appraiseRequest(context, input, std::nullopt, now, response.audit);
    if (auto* refusal = std::get_if<ServiceResponse>(&appraised)) {
        // The refusal was built with an empty audit of its own. Moving the filled one in lets the
        // log show the FMSPC of a quote that got no appraisal.
        refusal->audit = std::move(response.audit);
        return std::move(*refusal);
    }
    appraisal::Appraisal& result = std::get<appraisal::Appraisal>(appraised);
    if (wantsEar) {
        auto token = appraisal::buildEar(result, *context.published.signingKey, earOptions(context, now, input.nonce));
        if (!token.ok()) {
            return errorResponse(503, token.error().message);
        }
        response.contentType = std::string(EAR_TYPE);
        response.body = std::move(token).value();
        return response;
    }
    // Set after the token branch has returned, so the request id goes into the plain JSON result
    // and the token is built without it.
    if (!request.requestId.empty()) {
        result.requestId = std::string(request.requestId);
    }
    auto json = appraisal::buildResultJson(result);
    if (!json.ok()) {
        return errorResponse(503, json.error().message);
    }
    // The status and content type stay at the defaults of ServiceResponse, 200 and
    // application/json.
    response.body = std::move(json).value() + "\n";
    return response;
}

// Looks at the folder through a new CollateralStore instead of asking storeCache, so units already
// held in memory do not hide a store that has gone away.
bool storeReadable(const ServiceContext& context)
{
    // With an error_code, is_directory returns false instead of throwing when the path cannot be
    // examined; the code itself is not needed.
    std::error_code error;
    const std::filesystem::path& store = context.storeCache.folder();
    return std::filesystem::is_directory(store, error) && collateral::CollateralStore(store).unitIds().ok();
}

struct Route {
    std::string_view path;
    std::string_view method;
};

// Each path appears once with one method, because handleRequest stops at the first path that
// matches. A path added here also needs a branch in route, whose last line takes whatever is left
// for /v1/fmspc.
constexpr Route ROUTES[] = {
    {"/v1/verify", "POST"}, {"/v1/fmspc", "POST"}, {"/healthz", "GET"},     {"/readyz", "GET"},
    {"/metrics", "GET"},    {JWKS_PATH, "GET"},    {DISCOVERY_PATH, "GET"}, {"/", "GET"},
};

// What the discovery document says of the service: the same as /readyz.
ServiceState serviceState(const ServiceContext& context)
{
    // Tested before the store, so a service that is stopping says Terminating even if its store
    // cannot be read.
    if (context.draining.load()) {
        return ServiceState::Terminating;
    }
    return storeReadable(context) ? ServiceState::Ready : ServiceState::Down;
}

// The metrics with the next update of every store unit in use, as the next lookup would see it.
std::string metricsText(ServiceContext& context)
{
    MetricsSnapshot snapshot;
    snapshot.now = static_cast<int64_t>(std::time(nullptr));
    snapshot.fmspcCacheEntries = context.platformCache.size();
    for (const auto& held : context.storeCache.heldUnits()) {
        // A held unit without dates has no next update to show and is left out.
        if (held.dates) {
            snapshot.units.push_back({collateral::unitName(held.id), held.dates->nextUpdate});
        }
    }
    // Sorted by name, so that the order of the lines does not depend on the order in which the
    // cache lists its units.
    std::sort(snapshot.units.begin(), snapshot.units.end(),
              [](const UnitNextUpdate& a, const UnitNextUpdate& b) { return a.unit < b.unit; });
    // Stays nullopt both without a session store and with one that cannot tell, such as the Redis
    // store.
    snapshot.expiredSessions = context.sessions ? context.sessions->expiredIncomplete(snapshot.now) : std::nullopt;
    return context.metrics.text(snapshot);
}

// Expects a path from ROUTES whose method handleRequest has already checked.
ServiceResponse route(ServiceContext& context, const ServiceRequest& request, std::string_view path)
{
    if (path == "/healthz") {
        return answerWith(200, std::string(JSON_TYPE), "{\"status\":\"up\"}\n");
    }
    if (path == "/readyz") {
        if (const std::string problem = readinessProblem(context); !problem.empty()) {
            return errorResponse(503, problem);
        }
        return answerWith(200, std::string(JSON_TYPE), "{\"status\":\"ready\"}\n");
    }
    if (path == "/") {
        return statusPage(context, static_cast<int64_t>(std::time(nullptr)));
    }
    if (path == "/metrics") {
        return answerWith(200, "text/plain; version=0.0.4", metricsText(context));
    }
    if (path == JWKS_PATH) {
        return jwksResponse(context.published, request.accept);
    }
    if (path == DISCOVERY_PATH) {
        return discoveryResponse(context.published, serviceState(context));
    }
    return path == "/v1/verify" ? verify(context, request) : fmspc(context, request);
}

} // namespace

// Reports the first problem found and stops there: draining, then the store, then the sessions.
std::string readinessProblem(const ServiceContext& context)
{
    if (context.draining.load()) {
        return "stopping";
    }
    if (!storeReadable(context)) {
        return "the collateral store cannot be read";
    }
    // The context may hold no session store, which counts as no problem. The Redis store keeps
    // problem() up to date from a thread of its own.
    if (const std::string problem = context.sessions ? context.sessions->problem() : std::string(); !problem.empty()) {
        return "sessions: " + problem;
    }
    return {};
}

// The Content-Type alone picks the parser. Both parsers yield the same variant, so one check below
// handles the problems of either.
std::variant<VerifyRequest, ServiceResponse> decodeVerifyBody(const ServiceRequest& request)
{
    const std::string type = mediaType(request.contentType);
    std::variant<VerifyRequest, RequestProblem> parsed;
    if (type == JSON_TYPE) {
        parsed = parseJsonRequest(request.body);
    } else if (type == QUOTE_TYPE) {
        parsed = parseRawQuoteRequest(request.body);
    } else {
        return errorResponse(415, "send the request as application/json or the quote as application/octet-stream");
    }
    if (const auto* problem = std::get_if<RequestProblem>(&parsed)) {
        // A problem tied to a field is told twice: as a prefix of the message for people, and in
        // "field" for programs. One without a field, whose name is then empty, gives the bare
        // message and no "field" member.
        return errorResponse(400, problem->field.empty() ? problem->message : problem->field + ": " + problem->message,
                             problem->field);
    }
    return std::move(std::get<VerifyRequest>(parsed));
}

// Runs in a fixed order: base policy, added conditions, platform, appraisal, and at most one more
// appraisal after a fetch. The audit is filled in two steps, the platform as soon as it is known
// and the decision only once there is one, so a refusal can leave it half filled. The challenge is
// consumed by the call.
std::variant<appraisal::Appraisal, ServiceResponse> appraiseRequest(ServiceContext& context, const VerifyRequest& input,
                                                                    std::optional<std::vector<uint8_t>> challenge,
                                                                    int64_t now, AppraisalAudit& audit)
{
    // A pointer suffices, since the service's policies are read-only while it serves.
    const appraisal::AppraisalPolicy* base = &context.policy;
    if (input.policyId) {
        const auto named = context.namedPolicies.find(*input.policyId);
        if (named == context.namedPolicies.end()) {
            return errorResponse(400, "policyId: the service has no policy named '" + *input.policyId + "'",
                                 "policyId");
        }
        base = &named->second;
    }
    // The service's policy is the relying party's: a request's policy can only add conditions to it.
    auto policy = input.policy ? appraisal::combinePolicies(*base, *input.policy)
                               : host::Result<appraisal::AppraisalPolicy>(*base);
    if (!policy.ok()) {
        // InvalidArgument means the request's conditions do not combine with the base policy,
        // which is the client's to mend; other kinds are answered 503.
        if (policy.error().kind != host::ErrorKind::InvalidArgument) {
            return errorResponse(503, policy.error().message);
        }
        return errorResponse(400, "policy: " + policy.error().message, "policy");
    }
    appraisal::AppraisalOptions options;
    // A date in the request replaces the clock for the appraisal only; the fetch below is still
    // given now.
    options.checkDate = input.checkDate ? *input.checkDate : now;
    options.nonce = input.nonce;
    options.challenge = std::move(challenge);
    options.policyId = input.policyId;
    // The diagnosis names the store's units but not its folder, and the trust anchor file by what it
    // is, so that the client sees no path of this machine; it is the one zuv-verify gives for the
    // same quote and store.
    options.quoteName = std::string(REQUEST_QUOTE_NAME);
    options.trustAnchorName = std::string(TRUST_ANCHOR_NAME);
    // A failed lookup is not answered here. It goes into the source as it is, and the audit stays
    // without an FMSPC.
    auto platform = platformOf(context.verifier.enclave(), input.quote, context.platformCache, context.metrics);
    if (platform.ok()) {
        audit.fmspc = host::toHex(platform.value().fmspc);
        audit.caType = platform.value().caType;
    }
    // platform is moved from here on, which is why the audit was filled first.
    const auto source = appraisal::CollateralSource::storeCache(context.storeCache, std::move(platform));
    auto appraised = context.verifier.appraise(input.quote, source, policy.value(), options);
    // Only a store miss is worth a fetch, and only if a fetcher is configured. When fetchOnMiss
    // returns no refusal, the same quote is appraised once more with the same source, policy and
    // options; a second miss is not fetched again but ends in appraisalRefusal.
    if (!appraised.ok() && context.fetcher && isStoreMiss(appraised.error())) {
        if (auto refusal = fetchOnMiss(*context.fetcher, appraised.error(), now)) {
            return std::move(*refusal);
        }
        appraised = context.verifier.appraise(input.quote, source, policy.value(), options);
    }
    if (!appraised.ok()) {
        return appraisalRefusal(appraised.error());
    }
    appraisal::Appraisal& result = appraised.value();
    // Reached only with an appraisal in hand, so refused requests add nothing to these counters.
    context.metrics.countEnclaveResult(std::string(host::enclaveErrorName(result.verification.result)));
    context.statusCounts.count(decisionClassText(result.decision.decisionClass),
                               audit.fmspc.empty() ? std::nullopt : std::optional<std::string>(audit.fmspc));
    context.metrics.countDecision(result.decision);
    audit.appraised = true;
    audit.decision = std::string(decisionClassText(result.decision.decisionClass));
    for (const appraisal::Reason& reason : result.decision.reasons) {
        audit.reasons.push_back(reason.code);
    }
    audit.policyId = input.policyId;
    return std::move(result);
}

// There is no default case, so a compiler can warn when an enumerator is added. Returning after
// the switch makes a value outside the enumeration read as UNTRUSTWORTHY.
std::string_view decisionClassText(appraisal::DecisionClass decisionClass)
{
    switch (decisionClass) {
    case appraisal::DecisionClass::Accepted:
        return "ACCEPTED";
    case appraisal::DecisionClass::NotAccepted:
        return "NOT_ACCEPTED";
    case appraisal::DecisionClass::Untrustworthy:
        break;
    }
    return "UNTRUSTWORTHY";
}

// The writer escapes quotes and control characters, so a message may quote the client's text, as
// the one for an unknown policyId does.
ServiceResponse errorResponse(unsigned status, std::string_view message, std::string_view field)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    text(writer, "error");
    text(writer, message);
    if (!field.empty()) {
        text(writer, "field");
        text(writer, field);
    }
    writer.EndObject();
    return answerWith(status, std::string(JSON_TYPE), written(buffer));
}

// Cuts the query as handleRequest does, so "/v1/verify?x=1" takes a place too. A GET of /v1/verify
// takes none, since it ends in a cheap 405, while a session path takes one whatever its method.
bool takesInFlightPlace(std::string_view method, std::string_view target)
{
    const std::string_view path = target.substr(0, target.find('?'));
    // The status page reads every unit of the store: a worker's work, not an I/O thread's.
    return (method == "POST" && (path == "/v1/verify" || path == "/v1/fmspc")) || (method == "GET" && path == "/") ||
           isSessionPath(path);
}

ServiceResponse inFlightRefusal(std::string_view target)
{
    ServiceResponse response = errorResponse(503, "too many requests in flight; retry");
    const std::string_view path = target.substr(0, target.find('?'));
    // This response does not pass through handleRequest, so the endpoint is set here. The path can
    // stand as it is because, apart from session paths, only fixed paths take a place.
    response.endpoint = std::string(isSessionPath(path) ? sessionEndpointOf(path) : path);
    return response;
}

ServiceResponse handleRequest(ServiceContext& context, const ServiceRequest& request)
{
    const std::string_view path = request.target.substr(0, request.target.find('?'));
    // Session paths are not in ROUTES, so they have to be recognised before the table is searched.
    if (isSessionPath(path)) {
        try {
            return handleSessionRequest(context, request, path);
        } catch (...) {
            ServiceResponse response = errorResponse(503, "out of memory");
            response.endpoint = std::string(sessionEndpointOf(path));
            return response;
        }
    }
    for (const Route& known : ROUTES) {
        // The comparison is exact once the query is gone: "/healthz?x=1" matches, "/healthz/" ends
        // in the 404.
        if (known.path != path) {
            continue;
        }
        ServiceResponse response;
        // A wrong method is refused before the body is looked at: a GET of /v1/verify gets 405
        // with POST in Allow.
        if (request.method != known.method) {
            response = errorResponse(405, std::string(path) + " takes " + std::string(known.method));
            response.allow = std::string(known.method);
        } else {
            try {
                response = route(context, request, path);
            } catch (...) {
                response = errorResponse(503, "out of memory");
            }
        }
        // Equal to an entry of the table at this point, so the endpoint comes from a fixed set of
        // names.
        response.endpoint = std::string(path);
        return response;
    }
    ServiceResponse response = errorResponse(404, "no such endpoint");
    // One shared name for all unknown paths keeps text chosen by clients out of the endpoint names
    // in logs and metrics.
    response.endpoint = "other";
    return response;
}

} // namespace movra::zuv::verifyd
