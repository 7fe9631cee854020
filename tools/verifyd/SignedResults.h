// How the service signs its results and tells relying parties how to check them: the signed
// result's options, the JWK set of its keys and the discovery document (docs/service.md, "Keys,
// rotation and discovery").
#pragma once

#include "PublishedKeys.h"
#include "RequestHandler.h"

#include <optional>
#include <string>
#include <string_view>

namespace movra::zuv::verifyd {

inline constexpr std::string_view JWKS_PATH = "/.well-known/jwks.json";
inline constexpr std::string_view DISCOVERY_PATH = "/.well-known/zuv-verification";

// What the discovery document says of the service.
enum class ServiceState {
    Ready,       // the store can be read
    Down,        // the store cannot be read: verifications fail
    Terminating, // stopping after SIGTERM
};

// GET /.well-known/jwks.json: every published key, as application/jwk-set+json (the JWK set's own
// media type) or, for a client whose Accept header asks only for it, application/json.
ServiceResponse jwksResponse(const PublishedKeys& keys, std::string_view accept);

// GET /.well-known/zuv-verification, application/json:
//   {"ear-verification-key": JWK of the signing key (absent without one),
//    "media-types": [the evidence types a verification takes],
//    "version": text, "service-state": "READY" | "DOWN" | "TERMINATING",
//    "api-endpoints": {name: path, ...}}
ServiceResponse discoveryResponse(const PublishedKeys& keys, ServiceState state);

// The options of a signed result made now for a relying party's nonce, from the service's settings;
// the result is signed with context.published.signingKey, read once at start.
appraisal::EarOptions earOptions(const ServiceContext& context, int64_t now, const std::optional<std::string>& nonce);

} // namespace movra::zuv::verifyd
