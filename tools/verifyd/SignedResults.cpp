/*
 * Builds the JSON answers from which a relying party learns the service's keys, state and
 * endpoints, and fills in the options of a signed result. Both responses take their key JSON
 * ready-made from PublishedKeys and, on success, end in answer(). The key set's media type is
 * negotiated against the Accept header, while the discovery document is written member by member
 * under a single type.
 */
#include "SignedResults.h"

#include "AcceptHeader.h"
#include "zuv/host/Version.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace movra::zuv::verifyd {

namespace {

constexpr std::string_view JWK_SET_TYPE = "application/jwk-set+json";
constexpr std::string_view JSON_TYPE = "application/json";

// The evidence a verification takes: the quote itself, or the JSON request body that holds it.
constexpr std::string_view EVIDENCE_TYPES[] = {"application/octet-stream", "application/json"};

struct Endpoint {
    std::string_view name;
    std::string_view path;
};

constexpr Endpoint API_ENDPOINTS[] = {
    {"newChallengeResponseSession", "/challenge-response/v1/newSession"},
    {"verify", "/v1/verify"},
    {"fmspc", "/v1/fmspc"},
    {"jwks", JWKS_PATH},
};

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Passes the length because a string_view need not end in a NUL. Serves for member names as well
// as values: inside an object the writer takes them in turn.
void text(JsonWriter& writer, std::string_view value)
{
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

std::string_view stateText(ServiceState state)
{
    switch (state) {
    case ServiceState::Ready:
        return "READY";
    case ServiceState::Down:
        return "DOWN";
    // Leaves the switch for the final return, so every path yields a text; without a default case
    // a compiler can warn about an enumerator not handled here.
    case ServiceState::Terminating:
        break;
    }
    return "TERMINATING";
}

ServiceResponse answer(std::string_view contentType, std::string body)
{
    ServiceResponse response;
    response.contentType = std::string(contentType);
    response.body = std::move(body);
    return response;
}

} // namespace

ServiceResponse jwksResponse(const PublishedKeys& keys, std::string_view accept)
{
    constexpr std::string_view OFFERED[] = {JWK_SET_TYPE, JSON_TYPE};
    // choice.chosen is an index into OFFERED and labels the body below. A problem with the header
    // is answered with 400 before the choice is looked at; no match gives 406.
    const MediaTypeChoice choice = chooseMediaType(accept, OFFERED);
    if (!choice.problem.empty()) {
        return errorResponse(400, choice.problem);
    }
    if (!choice.chosen) {
        return errorResponse(406, "the Accept header accepts none of the key set's media types (" +
                                      std::string(JWK_SET_TYPE) + ", " + std::string(JSON_TYPE) + ")");
    }
    return answer(OFFERED[*choice.chosen], keys.jwkSet + "\n");
}

ServiceResponse discoveryResponse(const PublishedKeys& keys, ServiceState state)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    if (keys.signingJwk) {
        text(writer, "ear-verification-key");
        // RawValue copies the text without escaping it, so signingJwk must already be one complete
        // JSON object. Without a key the member is left out, not written as null.
        writer.RawValue(keys.signingJwk->data(), keys.signingJwk->size(), rapidjson::kObjectType);
    }
    text(writer, "media-types");
    writer.StartArray();
    for (const std::string_view type : EVIDENCE_TYPES) {
        text(writer, type);
    }
    writer.EndArray();
    text(writer, "version");
    text(writer, host::hostLibraryVersion());
    text(writer, "service-state");
    text(writer, stateText(state));
    text(writer, "api-endpoints");
    writer.StartObject();
    for (const Endpoint& endpoint : API_ENDPOINTS) {
        text(writer, endpoint.name);
        text(writer, endpoint.path);
    }
    writer.EndObject();
    writer.EndObject();
    return answer(JSON_TYPE, std::string(buffer.GetString(), buffer.GetSize()) + "\n");
}

appraisal::EarOptions earOptions(const ServiceContext& context, int64_t now, const std::optional<std::string>& nonce)
{
    appraisal::EarOptions ear;
    ear.issuedAt = now;
    ear.lifetimeSeconds = context.resultLifetimeSeconds;
    ear.profile = context.earProfile;
    ear.nonce = nonce;
    ear.build = std::string("zuv-verifyd ") + std::string(host::hostLibraryVersion());
    return ear;
}

} // namespace movra::zuv::verifyd
