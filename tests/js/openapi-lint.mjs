// docs/openapi.yaml checked as a document: valid OpenAPI 3.1 by swagger-parser (every $ref resolved,
// docs/schema/ included), every schema it holds compiled by ajv in strict mode, and the checker that
// the service tests hold their answers against refusing the answers the document does not describe.
import { parseArgs } from "node:util";
import { ApiDocument, validateDocument } from "./openapi.mjs";
import { Expectations, runCases } from "./tools.mjs";

const { values } = parseArgs({ options: { openapi: { type: "string" } } });
if (!values.openapi) {
  console.error("usage: node openapi-lint.mjs --openapi docs/openapi.yaml");
  process.exit(2);
}

// Loaded by the first case, so that a document that cannot be loaded fails it rather than the script.
let api;
const json = { "content-type": "application/json" };
const session = { nonce: "q83vASNFZ4mrze8BI0VniQ==", expiry: "2027-01-02T10:00:00Z", accept: ["application/octet-stream"], state: "waiting" };
const jws = "eyJhbGciOiJFUzI1NiJ9.eyJpYXQiOjF9.c2ln";
const complete = { ...session, state: "complete", evidenceDigest: `sha256:${"ab".repeat(32)}`, result: jws };
const sessionPath = "/challenge-response/v1/session/000102030405060708090a0b0c0d0e0f";
const sessionType = { "content-type": "application/rats-challenge-response-session+json" };

// Answers with what the checker must say of them: nothing, or a problem matching `problem`. Every
// one carries an X-Request-Id (every answer of the service does) unless its row gives its own.
const REQUEST_ID = { "x-request-id": "5b0f3c1e-8d2a-4f7e-9a61-2c4d8e0b7f13" };
const answers = [
  { name: "an answer without X-Request-Id", method: "GET", path: "/healthz", status: 200, headers: json, body: '{"status":"up"}',
    requestId: {}, problem: /no X-Request-Id header/ },
  { name: "an X-Request-Id of 129 characters", method: "GET", path: "/healthz", status: 200, headers: json, body: '{"status":"up"}',
    requestId: { "x-request-id": "a".repeat(129) }, problem: /header X-Request-Id '(a+)' does not match its schema/ },
  { name: "an FMSPC answer", method: "POST", path: "/v1/fmspc", status: 200, headers: json, body: '{"fmspc":"00906EA10000","caType":"platform"}' },
  { name: "an FMSPC in lower case", method: "POST", path: "/v1/fmspc", status: 200, headers: json,
    body: '{"fmspc":"00906ea10000","caType":"platform"}', problem: /must match pattern/ },
  { name: "a media type with parameters", method: "GET", path: "/metrics", status: 200, headers: { "content-type": "text/plain; version=0.0.4" },
    body: "# HELP zuv_verifyd_requests_total x\n" },
  { name: "a media type the response does not list", method: "GET", path: "/healthz", status: 200, headers: { "content-type": "text/html" },
    body: "<p>up</p>", problem: /media type 'text\/html' is not one of application\/json/ },
  { name: "a status the operation does not list", method: "GET", path: "/healthz", status: 418, headers: json, body: '{"error":"x"}',
    problem: /lists no 418 response/ },
  { name: "an error body with another member", method: "POST", path: "/v1/verify", status: 400, headers: json,
    body: '{"error":"x","detail":1}', problem: /must NOT have additional properties/ },
  { name: "a body that is not JSON", method: "POST", path: "/v1/verify", status: 400, headers: json, body: "error", problem: /is not JSON/ },
  { name: "a result JSON without its members", method: "POST", path: "/v1/verify", status: 200, headers: json, body: '{"accepted":true}',
    problem: /must have required property/ },
  { name: "a signed result", method: "POST", path: "/v1/verify", status: 200, headers: { "content-type": "application/eat+jwt" }, body: jws },
  { name: "a signed result that is not a compact JWS", method: "POST", path: "/v1/verify", status: 200,
    headers: { "content-type": "application/eat+jwt" }, body: "not.a jws", problem: /must match pattern/ },
  { name: "an unknown path answered 404", method: "GET", path: "/v1/other", status: 404, headers: json, body: '{"error":"no such endpoint"}' },
  { name: "an unknown path answered otherwise", method: "GET", path: "/v1/other", status: 200, headers: json, body: "{}",
    problem: /is not in the document, and 200 is not 404/ },
  { name: "a wrong method with Allow", method: "GET", path: "/v1/verify", status: 405, headers: { ...json, allow: "POST" }, body: '{"error":"x"}' },
  { name: "a wrong method without Allow", method: "GET", path: "/v1/verify", status: 405, headers: json, body: '{"error":"x"}',
    problem: /no Allow header/ },
  { name: "a new session", method: "POST", path: "/challenge-response/v1/newSession?nonceSize=16", status: 201,
    headers: { ...sessionType, location: sessionPath }, body: JSON.stringify(session) },
  { name: "a new session without Location", method: "POST", path: "/challenge-response/v1/newSession", status: 201, headers: sessionType,
    body: JSON.stringify(session), problem: /no Location header/ },
  { name: "a session path with its id", method: "GET", path: sessionPath, status: 200,
    headers: sessionType, body: JSON.stringify(complete) },
  { name: "a complete session without its result", method: "GET", path: sessionPath,
    status: 200, headers: sessionType, body: JSON.stringify({ ...session, state: "complete" }), problem: /must have required property 'result'/ },
  { name: "a waiting session with a result", method: "GET", path: sessionPath, status: 200, headers: sessionType,
    body: JSON.stringify({ ...session, result: jws }), problem: /must NOT be valid/ },
  { name: "a session with a member the service does not give", method: "GET", path: sessionPath, status: 200, headers: sessionType,
    body: JSON.stringify({ ...complete, evidence: "sha256:00" }), problem: /must NOT have additional properties/ },
  { name: "a session in a state the service does not have", method: "GET", path: sessionPath, status: 200, headers: sessionType,
    body: JSON.stringify({ ...session, state: "failed" }), problem: /must be equal to one of the allowed values/ },
  { name: "a session as application/json", method: "GET", path: sessionPath, status: 200, headers: json, body: JSON.stringify(complete) },
  { name: "a session id that is not 32 hex digits in Location", method: "POST", path: "/challenge-response/v1/newSession", status: 201,
    headers: { ...sessionType, location: "/challenge-response/v1/session/AAECAwQFBgcICQoLDA0ODw" }, body: JSON.stringify(session),
    problem: /header Location .* does not match its schema/ },
  { name: "an expired session answered 410", method: "GET", path: sessionPath, status: 410, headers: json, body: '{"error":"x"}',
    problem: /lists no 410 response/ },
  { name: "a session expiry that is not an RFC 3339 time", method: "GET", path: sessionPath,
    status: 200, headers: sessionType, body: JSON.stringify({ ...session, expiry: "1767225600" }), problem: /expiry must match pattern/ },
  { name: "a session ended", method: "DELETE", path: sessionPath, status: 204, headers: {}, body: "" },
  { name: "a body where none is described", method: "DELETE", path: sessionPath, status: 204,
    headers: json, body: "{}", problem: /describes no body/ },
  { name: "a key set as its own media type", method: "GET", path: "/.well-known/jwks.json", status: 200,
    headers: { "content-type": "application/jwk-set+json" }, body: '{"keys":[]}' },
  { name: "a discovery document in another state", method: "GET", path: "/.well-known/zuv-verification", status: 200, headers: json,
    body: JSON.stringify({ "media-types": ["application/json"], version: "1", "service-state": "UP",
      "api-endpoints": { newChallengeResponseSession: "/challenge-response/v1/newSession", verify: "/v1/verify", fmspc: "/v1/fmspc", jwks: "/.well-known/jwks.json" } }),
    problem: /service-state must be equal to one of the allowed values/ },
  { name: "a key set with a private key", method: "GET", path: "/.well-known/jwks.json", status: 200, headers: json,
    body: JSON.stringify({ keys: [{ kty: "EC", crv: "P-256", alg: "ES256", use: "sig", kid: "k".repeat(43), x: "x".repeat(43), y: "y".repeat(43), d: "d".repeat(43) }] }),
    problem: /must NOT be valid/ },
];

await runCases(
  [
    {
      name: "the document is valid OpenAPI 3.1, its references resolve and its schemas load",
      check: async () => {
        await validateDocument(values.openapi);
        api = await ApiDocument.load(values.openapi);
        return [];
      },
    },
    {
      name: "every schema of the document compiles in ajv's strict mode",
      check: async () => {
        const problems = [];
        let count = 0;
        for (const { where, schema } of api.schemas()) {
          count += 1;
          try {
            api.validator(where, schema);
          } catch (error) {
            problems.push(`${where}: ${error.message}`);
          }
        }
        // The components alone number more than ten; far fewer means the walk missed them.
        return count > 40 ? problems : [...problems, `only ${count} schemas found`];
      },
    },
    {
      name: "the checker accepts the answers the document describes and refuses the others",
      check: async () => {
        const expect = new Expectations();
        for (const row of answers) {
          const found = api.problems({ ...row, headers: { ...(row.requestId ?? REQUEST_ID), ...row.headers } });
          if (row.problem) {
            expect.that(`${row.name}: expected a problem matching ${row.problem}, got ${JSON.stringify(found)}`,
              found.length > 0 && found.some((text) => row.problem.test(text)));
          } else {
            expect.equal(`${row.name}: problems`, found, []);
          }
        }
        return expect.problems;
      },
    },
  ],
  (c) => c.check(),
);
