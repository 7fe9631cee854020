// Challenge-response sessions over HTTP: the service issues a nonce, the attester binds it into its
// quote's report data (its first 32 bytes are the SHA-256 of the nonce's bytes) and sends the quote
// to the session, which answers once with a signed attestation result whose eat_nonce is the nonce.
//   POST   /challenge-response/v1/newSession[?nonceSize=N | ?nonce=BASE64URL][&policyId=NAME]
//   GET    /challenge-response/v1/session/ID
//   POST   /challenge-response/v1/session/ID     the evidence: the quote, or a verify body without nonce
//   DELETE /challenge-response/v1/session/ID
#pragma once

#include "RequestHandler.h"
#include "SessionStore.h"
#include "VerifyRequest.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace movra::zuv::verifyd {

inline constexpr std::string_view SESSION_TYPE = "application/rats-challenge-response-session+json";
inline constexpr size_t MIN_SESSION_NONCE_BYTES = 16;
inline constexpr size_t MAX_SESSION_NONCE_BYTES = 64;
inline constexpr size_t DEFAULT_SESSION_NONCE_BYTES = 32;
inline constexpr size_t SESSION_ID_BYTES = 16; // 128 random bits, written as 32 lower-case hex digits

// Whether path is under /challenge-response/v1/.
bool isSessionPath(std::string_view path);

// The endpoint of a session path for logs and metrics, without the session's id:
// "/challenge-response/v1/newSession", "/challenge-response/v1/session" or "other".
std::string_view sessionEndpointOf(std::string_view path);

// What a newSession request asks for.
struct NewSessionQuery {
    std::vector<uint8_t> nonce;                     // the relying party's own (nonce=), else empty
    size_t nonceSize = DEFAULT_SESSION_NONCE_BYTES; // the bytes to draw when nonce is empty
    std::optional<std::string> policyId;            // a named policy
};

// The query of newSession: nonceSize=16..64 or nonce=BASE64URL (16 to 64 bytes; the standard
// alphabet and '=' padding are read too, percent-encoded or not), not both; policyId=NAME. Each at
// most once; any other parameter is refused.
std::variant<NewSessionQuery, RequestProblem> parseNewSessionQuery(std::string_view query);

// The session as its JSON:
//   {"nonce": standard base64, "expiry": "YYYY-MM-DDThh:mm:ssZ", "accept": [media types],
//    "state": "waiting"|"processing"|"complete"[, "policyId": NAME]
//    [, "evidenceDigest": "sha256:HEX", "result": compact JWS]}
std::string sessionJson(const Session& session);

// The answer to a request under /challenge-response/v1/, made on a worker: the store may be Redis.
ServiceResponse handleSessionRequest(ServiceContext& context, const ServiceRequest& request, std::string_view path);

} // namespace movra::zuv::verifyd
