// Challenge-response sessions and named policies as clients use them: zuv-verifyd on a free port of
// 127.0.0.1, called with curl (the real binary), with Python's urllib (session_client.py) and with
// Node's fetch; each result checked with jose against the service's public key, and every answer,
// from each of the three clients, against the API document (docs/openapi.yaml).
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { ApiDocument, DocumentedAnswers } from "./openapi.mjs";
import { CHECK_DATE, Scratch, importOrSkip, sleep } from "./tools.mjs";
import {
  REQUEST_MS, SESSION_TYPE, base64Url, documentedAnswersCheck, earOf, makeFixture, refusedStart, runChecks, sessionClient, startService,
} from "./session-tools.mjs";

const jose = await importOrSkip("jose");
const { values: tools } = parseArgs({
  options: Object.fromEntries(["verifyd", "collateral", "sample", "bound-set", "python", "openapi"].map((n) => [n, { type: "string" }])),
});
if (["verifyd", "collateral", "sample", "bound-set", "python"].some((name) => !tools[name])) {
  console.error("usage: node sessions.mjs --verifyd P --collateral P --sample DIR --bound-set P --python P [--openapi FILE]");
  process.exit(2);
}
const LIFETIME_S = 5;

const documented = new DocumentedAnswers(await ApiDocument.load(tools.openapi ?? join(import.meta.dirname, "../../docs/openapi.yaml")));
const { answer, call, newSession } = sessionClient(documented);

// curl ARGS... URL: the answer's status, headers (lower-case names) and body, held against the document.
function curl(args) {
  const result = spawnSync("curl", ["-sS", "--max-time", String(REQUEST_MS / 1000), "-D", "-", ...args], { encoding: "utf8" });
  const [head, ...rest] = result.stdout.split("\r\n\r\n");
  const headers = Object.fromEntries(head.split("\r\n").slice(1).map((line) => {
    const colon = line.indexOf(":");
    return [line.slice(0, colon).toLowerCase(), line.slice(colon + 1).trim()];
  }));
  const status = Number(/^HTTP\/\S+ (\d+)/.exec(head)?.[1] ?? 0);
  const body = rest.join("\r\n\r\n");
  const method = args.includes("-X") ? args[args.indexOf("-X") + 1] : args.includes("--data-binary") ? "POST" : "GET";
  documented.check({ method, target: args.at(-1), status, headers, body });
  return { status, headers, body, stderr: result.stderr };
}

const scratch = new Scratch();
const services = [];
let code = 1;
try {
  const f = makeFixture(tools, scratch.path);
  const service = await startService(tools.verifyd, ["--store", f.store, "--signing-key", f.keyFile, "--policy-dir", f.policies,
    "--session-lifetime", String(LIFETIME_S)]);
  services.push(service);
  const base = service.url;
  const quoteDigest = "sha256:" + createHash("sha256").update(f.boundQuote).digest("hex");

  code = await runChecks([
    {
      name: "curl: a session with the attester's nonce, answered once with an EAR that binds it, then ended",
      check: async (e) => {
        const made = curl(["-X", "POST", "-H", `Accept: ${SESSION_TYPE}`,
          `${base}/challenge-response/v1/newSession?nonce=${base64Url(f.nonce)}`]);
        e.equal("newSession status", made.status, 201);
        e.equal("newSession type", made.headers["content-type"], SESSION_TYPE);
        const location = made.headers.location ?? "";
        e.that(`Location ${location} names a session by 128 random bits`, /^\/challenge-response\/v1\/session\/[0-9a-f]{32}$/.test(location));
        const session = JSON.parse(made.body);
        e.equal("nonce", session.nonce, f.nonce.toString("base64"));
        e.equal("state", session.state, "waiting");
        e.equal("accept", session.accept, ["application/octet-stream", "application/json"]);
        const lifetime = (Date.parse(session.expiry) - Date.now()) / 1000;
        e.that(`expiry ${session.expiry} is within the lifetime`, lifetime > -2 && lifetime <= LIFETIME_S + 1);

        const answered = curl(["-X", "POST", "-H", "Content-Type: application/octet-stream", "--data-binary", `@${f.boundQuotePath}`,
          `${base}${location}`]);
        e.equal("evidence status", answered.status, 200);
        const complete = JSON.parse(answered.body);
        e.equal("state", complete.state, "complete");
        e.equal("evidenceDigest", complete.evidenceDigest, quoteDigest);
        const { claims, enclave } = await earOf(jose, complete.result, f.publicKey);
        e.equal("eat_nonce is the session's nonce text", claims.eat_nonce, session.nonce);
        e.equal("ear_status", enclave.ear_status, "affirming");
        e.equal("reasons", enclave.ear_verifier_claims.reasons, []);
        e.equal("policy ids: the service's digest alone", enclave.ear_appraisal_policy_ids.length, 1);

        const read = curl([`${base}${location}`]);
        e.equal("GET status", read.status, 200);
        e.equal("GET gives the complete session", JSON.parse(read.body), complete);
        const again = curl(["-X", "POST", "-H", "Content-Type: application/octet-stream", "--data-binary", `@${f.boundQuotePath}`,
          `${base}${location}`]);
        e.equal("a second answer", again.status, 409);
        e.equal("DELETE", curl(["-X", "DELETE", `${base}${location}`]).status, 204);
        e.equal("GET after DELETE", curl([`${base}${location}`]).status, 404);
      },
    },
    {
      name: "Python urllib: the JSON body to a session under a named policy",
      check: async (e) => {
        const ran = spawnSync(tools.python, [join(import.meta.dirname, "session_client.py"), base, f.boundQuotePath,
          `nonce=${base64Url(f.nonce)}&policyId=open`, CHECK_DATE], { encoding: "utf8", timeout: REQUEST_MS * 2 });
        e.equal(`python exit (${ran.stderr})`, ran.status, 0);
        const { created, answered } = JSON.parse(ran.stdout);
        documented.check({ method: "POST", target: "/challenge-response/v1/newSession", status: created.status,
          headers: { "content-type": created.type, location: created.location, "x-request-id": created.requestId },
          body: JSON.stringify(created.body) });
        documented.check({ method: "POST", target: created.location, status: answered.status,
          headers: { "content-type": answered.type, "x-request-id": answered.requestId }, body: JSON.stringify(answered.body) });
        e.equal("created", [created.status, created.type, created.body.policyId], [201, SESSION_TYPE, "open"]);
        e.equal("answered", [answered.status, answered.body.state], [200, "complete"]);
        const { claims, enclave } = await earOf(jose, answered.body.result, f.publicKey);
        e.equal("eat_nonce", claims.eat_nonce, f.nonce.toString("base64"));
        e.equal("ear_status", enclave.ear_status, "affirming");
        const ids = enclave.ear_appraisal_policy_ids;
        e.that(`policy ids ${JSON.stringify(ids)}: the name, then the digest`, ids.length === 2 && ids[0] === "policy:open" && /^sha256:[0-9a-f]{64}$/.test(ids[1]));
      },
    },
    {
      name: "a quote that does not bind the session's nonce: NONCE_MISMATCH, instance identity contraindicated",
      check: async (e) => {
        for (const [what, quote] of [["the attester's quote", f.boundQuote]]) {
          const made = await newSession(base, "?nonceSize=48");
          e.equal(`${what}: nonce bytes`, Buffer.from(made.json.nonce, "base64").length, 48);
          const answered = await answer(base, made.headers.get("location"), quote);
          e.equal(`${what}: status`, answered.status, 200);
          const { claims, enclave } = await earOf(jose, answered.json.result, f.publicKey);
          e.equal(`${what}: eat_nonce`, claims.eat_nonce, made.json.nonce);
          e.equal(`${what}: status`, enclave.ear_status, "contraindicated");
          e.equal(`${what}: instance-identity`, enclave.ear_trustworthiness_vector["instance-identity"], 96);
          e.that(`${what}: reasons ${enclave.ear_verifier_claims.reasons}`, enclave.ear_verifier_claims.reasons.includes("NONCE_MISMATCH"));
        }
      },
    },
    {
      name: "two answers at once: one result, one 409",
      check: async (e) => {
        const made = await newSession(base, `?nonce=${base64Url(f.nonce)}`);
        const location = made.headers.get("location");
        const statuses = (await Promise.all([1, 2, 3].map(() => answer(base, location, f.boundQuote)))).map((r) => r.status);
        e.equal("statuses", statuses.sort(), [200, 409, 409]);
      },
    },
    {
      name: "an expired session is gone: 404 for its evidence and its reading",
      check: async (e) => {
        const made = await newSession(base);
        const location = made.headers.get("location");
        await sleep((LIFETIME_S + 1) * 1000);
        e.equal("evidence", (await answer(base, location, f.boundQuote)).status, 404);
        e.equal("GET", (await call(base, location)).status, 404);
      },
    },
    {
      name: "refusals name what is wrong",
      check: async (e) => {
        const unknown = await newSession(base, "?policyId=nope");
        e.equal("unknown policyId", [unknown.status, unknown.json?.field], [400, "policyId"]);
        e.that(`names it: ${unknown.json?.error}`, unknown.json?.error.includes("'nope'"));
        e.equal("nonceSize 8", (await newSession(base, "?nonceSize=8")).status, 400);
        e.equal("a short nonce", (await newSession(base, `?nonce=${base64Url(Buffer.alloc(8))}`)).status, 400);
        const made = await newSession(base);
        const location = made.headers.get("location");
        const withNonce = await call(base, location, { method: "POST", headers: { "content-type": "application/json" },
          body: JSON.stringify({ quote: f.boundQuote.toString("base64"), nonce: "0011" }) });
        e.equal("evidence with a nonce of its own", [withNonce.status, withNonce.json?.field], [400, "nonce"]);
        e.equal("the session still waits", (await call(base, location)).json?.state, "waiting");
        e.equal("an unknown id", (await call(base, "/challenge-response/v1/session/0123456789abcdef0123456789abcdef")).status, 404);
        e.equal("not an id", (await call(base, "/challenge-response/v1/session/..")).status, 404);
        const wrongMethod = await call(base, "/challenge-response/v1/newSession");
        e.equal("GET newSession", [wrongMethod.status, wrongMethod.headers.get("allow")], [405, "POST"]);
        e.equal("Accept text/html", (await call(base, "/challenge-response/v1/newSession",
          { method: "POST", headers: { accept: "text/html" } })).status, 406);
        e.equal("a malformed Accept", (await call(base, location, { headers: { accept: "application/json;q=2" } })).status, 400);
        e.equal("PUT a session", (await call(base, location, { method: "PUT" })).status, 405);
        e.equal("DELETE an unknown id", (await call(base, "/challenge-response/v1/session/0123456789abcdef0123456789abcdef",
          { method: "DELETE" })).status, 404);
      },
    },
    {
      name: "a client that asks for application/json gets the session as application/json",
      check: async (e) => {
        const made = await call(base, "/challenge-response/v1/newSession?nonceSize=16", { method: "POST", headers: { accept: "application/json" } });
        e.equal("newSession", [made.status, made.headers.get("content-type"), made.json?.state], [201, "application/json", "waiting"]);
        const read = await call(base, made.headers.get("location"), { headers: { accept: `application/json, ${SESSION_TYPE};q=0.5` } });
        e.equal("GET", [read.status, read.headers.get("content-type"), read.json?.nonce], [200, "application/json", made.json?.nonce]);
        e.equal("without an Accept header", (await call(base, made.headers.get("location"))).headers.get("content-type"), SESSION_TYPE);
      },
    },
    {
      name: "/v1/verify takes a policyId: the named policy, with the request's conditions added",
      check: async (e) => {
        const verify = (body) => call(base, "/v1/verify", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
        const quote = f.boundQuote.toString("base64");
        const plain = await verify({ quote });
        e.equal("without policyId", plain.json?.accepted, true);
        const named = await verify({ quote, policyId: "other-enclave" });
        e.equal("under other-enclave", [named.status, named.json?.reasons.map((r) => r.code)], [200, ["MRENCLAVE_MISMATCH"]]);
        e.that("its digest is another", named.json?.policyDigest !== plain.json?.policyDigest);
        const added = await verify({ quote, policyId: "open", policy: { minIsvSvn: 999 } });
        e.equal("open with a condition added", added.json?.reasons.map((r) => r.code), ["ISVSVN_TOO_LOW"]);
        const unknown = await verify({ quote, policyId: "nope" });
        e.equal("unknown", [unknown.status, unknown.json?.field], [400, "policyId"]);
        e.equal("a name with a slash", (await verify({ quote, policyId: "../x" })).json?.field, "policyId");
      },
    },
    {
      name: "without a signing key sessions answer 503; a malformed named policy stops the start naming its file",
      check: async (e) => {
        const keyless = await startService(tools.verifyd, ["--store", f.store]);
        services.push(keyless);
        const refused = await newSession(keyless.url);
        e.equal("newSession", refused.status, 503);
        e.that(`says why: ${refused.json?.error}`, refused.json?.error.includes("--signing-key"));
        e.equal("/v1/verify still answers", (await call(keyless.url, "/v1/verify", { method: "POST",
          headers: { "content-type": "application/octet-stream" }, body: f.sampleQuote })).status, 200);
        const broken = join(f.policies, "broken.json");
        writeFileSync(broken, JSON.stringify({ version: 1, minIsvSvn: "high" }));
        const start = refusedStart(tools.verifyd, ["--store", f.store, "--policy-dir", f.policies]);
        e.equal("exit", start.status, 1);
        e.that(`names the file: ${start.stderr}`, start.stderr.includes(broken));
      },
    },
    documentedAnswersCheck(documented, 40),
  ]);
} catch (error) {
  console.log(`FAILED: ${error.stack}`);
  code = 1;
} finally {
  for (const service of services) {
    service.stop();
  }
  await sleep(200);
  scratch.remove();
}
process.exit(code);
