// The service's keys as a relying party meets them: zuv-verifyd started on 127.0.0.1 by this script
// and stopped by it, its results checked with jose through createRemoteJWKSet on the service's own
// JWKS URL and through the key of its discovery document, across a key rotation: the service first
// signs with an old key, then restarts at the same address signing with a new one and still
// publishing the old one (as a public key only), and tokens of both verify from the set that one
// client keeps fetching. `zuv-verify key --jwk` prints the same JWK as the service publishes. Every
// answer this script reads itself is held against the API document (docs/openapi.yaml).
import { spawn, spawnSync } from "node:child_process";
import { generateKeyPairSync } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { ApiDocument, DocumentedAnswers } from "./openapi.mjs";
import { CHECK_DATE, Expectations, Scratch, bound, importOrSkip } from "./tools.mjs";

const jose = await importOrSkip("jose");

const { values: tools } = parseArgs({
  options: {
    verifyd: { type: "string" }, verify: { type: "string" }, collateral: { type: "string" }, sample: { type: "string" },
    openapi: { type: "string" },
  },
});
if (!tools.verifyd || !tools.verify || !tools.collateral || !tools.sample) {
  console.error("usage: node keys.mjs --verifyd P --verify P --collateral P --sample DIR [--openapi FILE]");
  process.exit(2);
}
const documented = new DocumentedAnswers(await ApiDocument.load(tools.openapi ?? join(import.meta.dirname, "../../docs/openapi.yaml")));

// Bounds on a hung program, stretched in sanitizer builds; none of them times the service.
const STARTUP_MS = bound(10_000);
const REQUEST_MS = bound(20_000);
const STOP_MS = bound(20_000);
const PROGRAM_MS = bound(60_000);

function runTool(program, args) {
  return spawnSync(program, args, { encoding: "utf8", timeout: PROGRAM_MS });
}

// zuv-verifyd on listen; resolves to its base URL once it prints its listening line.
async function startService(listen, args) {
  const child = spawn(tools.verifyd, ["--listen", listen, "--threads", "2", "--workers", "2", ...args], { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no listening line: ${stderr}`)), STARTUP_MS);
    child.stderr.on("data", (chunk) => {
      stderr += chunk;
      const found = /"url":"(http:\/\/127\.0\.0\.1:\d+)"/.exec(stderr);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on("exit", () => reject(new Error(`exited before listening: ${stderr}`)));
  });
  const stop = async () => {
    child.kill("SIGTERM");
    const code = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve("timeout"), STOP_MS))]);
    if (code === "timeout") {
      child.kill("SIGKILL");
    }
    return code;
  };
  return { url, stop };
}

async function get(url, accept) {
  const response = await fetch(url, { headers: accept ? { accept } : {}, signal: AbortSignal.timeout(REQUEST_MS) });
  const text = await response.text();
  documented.check({ method: "GET", target: String(url), status: response.status, headers: response.headers, body: text });
  return { status: response.status, type: response.headers.get("content-type"), text };
}

// A signed result for the sample's quote.
async function token(service, quote) {
  const response = await fetch(`${service.url}/v1/verify`, {
    method: "POST",
    headers: { "content-type": "application/json", accept: "application/eat+jwt" },
    body: JSON.stringify({ quote: quote.toString("base64"), checkDate: CHECK_DATE }),
    signal: AbortSignal.timeout(REQUEST_MS),
  });
  const text = await response.text();
  documented.check({ method: "POST", target: "/v1/verify", status: response.status, headers: response.headers, body: text });
  if (response.status !== 200) {
    throw new Error(`/v1/verify answered ${response.status}: ${text}`);
  }
  return text.trim();
}

// The reason jose refuses the token with keys, or null when it verifies.
async function refusal(jwt, keys) {
  try {
    await jose.jwtVerify(jwt, keys, { algorithms: ["ES256"], currentDate: new Date(jose.decodeJwt(jwt).iat * 1000) });
    return null;
  } catch (error) {
    return error.code ?? error.message;
  }
}

const scratch = new Scratch();
const failed = [];
let passed = 0;
function report(name, expect) {
  if (expect.problems.length === 0) {
    passed += 1;
    console.log(`ok: ${name}`);
  } else {
    failed.push(name);
    console.log(`FAILED: ${name}\n  ${expect.problems.join("\n  ")}`);
  }
}

const services = [];
try {
  const store = join(scratch.path, "store");
  const imported = runTool(tools.collateral, ["--store", store, "import", join(tools.sample, "collateral")]);
  if (imported.status !== 0) {
    throw new Error(`zuv-collateral import: ${imported.stderr}`);
  }
  const quote = readFileSync(join(tools.sample, "quote.bin"));
  const oldKey = generateKeyPairSync("ec", { namedCurve: "P-256" });
  const newKey = generateKeyPairSync("ec", { namedCurve: "P-256" });
  const oldPrivate = scratch.file("old.key.pem", oldKey.privateKey.export({ type: "pkcs8", format: "pem" }));
  const oldPublic = scratch.file("old.pub.pem", oldKey.publicKey.export({ type: "spki", format: "pem" }));
  const newPrivate = scratch.file("new.key.pem", newKey.privateKey.export({ type: "sec1", format: "pem" }));
  // What jose makes of each public key: the JWK members and the RFC 7638 thumbprint.
  const expectedJwk = async (key) => {
    const jwk = await jose.exportJWK(key.publicKey);
    return { kty: "EC", crv: "P-256", alg: "ES256", use: "sig", kid: await jose.calculateJwkThumbprint(jwk, "sha256"), x: jwk.x, y: jwk.y };
  };
  const oldJwk = await expectedJwk(oldKey);
  const newJwk = await expectedJwk(newKey);

  {
    // What the service refuses at start: a first key that cannot sign, a key given twice.
    const expect = new Expectations();
    for (const row of [
      { name: "a public key first", keys: [oldPublic, newPrivate], status: 1, err: /old\.pub\.pem: a public key; the first --signing-key signs/ },
      { name: "the same key twice", keys: [oldPrivate, oldPublic], status: 1, err: /old\.pub\.pem: the same key as \S+old\.key\.pem/ },
    ]) {
      const result = runTool(tools.verifyd, ["--store", store, "--listen", "127.0.0.1:0", ...row.keys.flatMap((key) => ["--signing-key", key])]);
      expect.equal(`${row.name}: exit status`, result.status, row.status);
      expect.that(`${row.name}: ${result.stderr}`, row.err.test(result.stderr));
    }
    report("a first key that cannot sign, or a key given twice, stops the start", expect);
  }

  const before = await startService("127.0.0.1:0", ["--store", store, "--signing-key", oldPrivate]);
  services.push(before);
  const jwksUrl = new URL(`${before.url}/.well-known/jwks.json`);
  // One relying party's key set for the whole run; it fetches again when it meets an unknown kid.
  const remoteKeys = jose.createRemoteJWKSet(jwksUrl, { cooldownDuration: 0, timeoutDuration: REQUEST_MS });
  const oldToken = await token(before, quote);

  {
    const expect = new Expectations();
    const set = await get(jwksUrl, "application/json, application/jwk-set+json");
    expect.equal("JWKS status and type", [set.status, set.type], [200, "application/jwk-set+json"]);
    expect.equal("JWKS keys", JSON.parse(set.text), { keys: [oldJwk] });
    expect.equal("JWKS as application/json alone", (await get(jwksUrl, "application/json")).type, "application/json");
    expect.equal("JWKS without an Accept header", (await get(jwksUrl)).type, "application/jwk-set+json");
    expect.equal("JWKS for text/html", (await get(jwksUrl, "text/html")).status, 406);
    expect.equal("JWKS for a malformed Accept", (await get(jwksUrl, "application/json;q=x")).status, 400);
    expect.equal("the token's header", jose.decodeProtectedHeader(oldToken), { alg: "ES256", typ: "JWT", kid: oldJwk.kid });
    expect.equal("verified through createRemoteJWKSet", await refusal(oldToken, remoteKeys), null);
    const { payload } = await jose.jwtVerify(oldToken, remoteKeys, { algorithms: ["ES256"] });
    expect.equal("exp is iat plus the default five minutes", payload.exp - payload.iat, 300);
    expect.equal("the current claim names", [payload.eat_profile, payload.submods?.["attested-enclave"]?.ear_status],
      ["tag:ietf.org,2026:rats/ear#04", "affirming"]);
    const expired = await jose.jwtVerify(oldToken, remoteKeys, { algorithms: ["ES256"], currentDate: new Date((payload.exp + 1) * 1000) })
      .then(() => null, (error) => error.code);
    expect.equal("refused after its exp", expired, "ERR_JWT_EXPIRED");
    report("the JWK set holds the signing key, and a token verifies from it through createRemoteJWKSet", expect);
  }

  {
    // A client configured by the discovery document finds the key and the endpoints there.
    const expect = new Expectations();
    const discovery = await get(`${before.url}/.well-known/zuv-verification`);
    expect.equal("status and type", [discovery.status, discovery.type], [200, "application/json"]);
    const document = JSON.parse(discovery.text);
    expect.equal("members", Object.keys(document).sort(), ["api-endpoints", "ear-verification-key", "media-types", "service-state", "version"]);
    expect.equal("the verification key", document["ear-verification-key"], oldJwk);
    expect.equal("media types", document["media-types"], ["application/octet-stream", "application/json"]);
    expect.equal("service state", document["service-state"], "READY");
    expect.that(`a version: ${document.version}`, typeof document.version === "string" && document.version.length > 0);
    expect.equal("endpoints", document["api-endpoints"], {
      newChallengeResponseSession: "/challenge-response/v1/newSession", verify: "/v1/verify", fmspc: "/v1/fmspc", jwks: "/.well-known/jwks.json",
    });
    expect.equal("a token verifies with the discovered key", await refusal(oldToken, await jose.importJWK(document["ear-verification-key"], "ES256")), null);
    report("the discovery document gives the verification key as a JWK, the media types, the endpoints and the state", expect);
  }

  {
    // A relying party that pins a key takes it from zuv-verify key --jwk: the same JWK.
    const expect = new Expectations();
    for (const [name, file, jwk] of [["old private key", oldPrivate, oldJwk], ["old public key", oldPublic, oldJwk], ["new SEC 1 key", newPrivate, newJwk]]) {
      const printed = runTool(tools.verify, ["key", "--jwk", file]);
      expect.equal(`${name}: exit status`, printed.status, 0);
      expect.that(`${name}: one line: ${printed.stdout}`, /^\{[^\n]*\}\n$/.test(printed.stdout));
      expect.equal(`${name}: the JWK`, JSON.parse(printed.stdout || "null"), jwk);
    }
    const certificate = runTool(tools.verify, ["key", "--jwk", join(tools.sample, "trusted_root_ca.pem")]);
    expect.equal("a certificate: exit status", certificate.status, 4);
    expect.that(`a certificate: ${certificate.stderr}`, certificate.stderr.includes("holds a certificate, not a key"));
    report("zuv-verify key --jwk prints the JWK the service publishes, from a private or a public key", expect);
  }

  // The rotation: the same address, the new key signing, the old one published as a public key.
  const address = new URL(before.url).host;
  const beforeStopped = await before.stop();
  services.length = 0;
  const after = await startService(address, ["--store", store, "--signing-key", newPrivate, "--signing-key", oldPublic,
    "--result-lifetime", "120", "--ear-profile", "veraison"]);
  services.push(after);

  {
    const expect = new Expectations();
    expect.equal("the first service stopped cleanly", beforeStopped, 0);
    const newToken = await token(after, quote);
    const set = JSON.parse((await get(jwksUrl)).text);
    expect.equal("the set: the new key, then the old", set, { keys: [newJwk, oldJwk] });
    expect.equal("the new token names the new key", jose.decodeProtectedHeader(newToken).kid, newJwk.kid);
    expect.equal("the new token verifies from the same client's set", await refusal(newToken, remoteKeys), null);
    expect.equal("the old token still verifies from it", await refusal(oldToken, remoteKeys), null);
    const fresh = jose.createRemoteJWKSet(jwksUrl, { timeoutDuration: REQUEST_MS });
    expect.equal("a new client verifies the new token", await refusal(newToken, fresh), null);
    expect.equal("a new client verifies the old token", await refusal(oldToken, fresh), null);
    const discovered = JSON.parse((await get(`${after.url}/.well-known/zuv-verification`)).text);
    expect.equal("the discovery document gives the new key", discovered["ear-verification-key"], newJwk);
    const payload = jose.decodeJwt(newToken);
    expect.equal("exp is iat plus --result-lifetime", payload.exp - payload.iat, 120);
    expect.equal("the earlier claim names", [payload.eat_profile, payload.submods?.["attested-enclave"]?.["ear.status"]],
      ["tag:github.com,2023:veraison/ear", "affirming"]);
    // A token of a key the set does not hold is refused, so the checks above could fail.
    const strangerKey = generateKeyPairSync("ec", { namedCurve: "P-256" }).privateKey;
    const stranger = await new jose.SignJWT({ iat: payload.iat }).setProtectedHeader({ alg: "ES256", kid: "unknown" }).sign(strangerKey);
    expect.equal("a token of a key not published", await refusal(stranger, fresh), "ERR_JWKS_NO_MATCHING_KEY");
    expect.equal("the second service stopped cleanly", await after.stop(), 0);
    services.length = 0;
    report("after a rotation the set holds both keys: tokens of the old and the new key verify from it", expect);
  }

  {
    // Without a signing key the set is empty and the discovery document has no key.
    const expect = new Expectations();
    const keyless = await startService("127.0.0.1:0", ["--store", store]);
    services.push(keyless);
    const set = await get(`${keyless.url}/.well-known/jwks.json`);
    expect.equal("the set", [set.status, JSON.parse(set.text)], [200, { keys: [] }]);
    const discovery = JSON.parse((await get(`${keyless.url}/.well-known/zuv-verification`)).text);
    expect.equal("no key in the discovery document", "ear-verification-key" in discovery, false);
    expect.equal("stopped cleanly", await keyless.stop(), 0);
    services.length = 0;
    report("without a signing key the key set is empty and the discovery document names no key", expect);
  }

  {
    // Every answer above that this script read itself, against docs/openapi.yaml.
    const expect = new Expectations();
    expect.that(`only ${documented.count} answers were checked`, documented.count >= 12);
    expect.problems.push(...documented.problems);
    report(`every answer (${documented.count}) has a status, media type, body and headers the API document describes`, expect);
  }
} catch (error) {
  failed.push(error.stack);
  console.log(`FAILED: ${error.stack}`);
} finally {
  for (const service of services) {
    await service.stop();
  }
  scratch.remove();
}
console.log(`${passed} passed, ${failed.length} failed`);
process.exit(failed.length === 0 && passed > 0 ? 0 : 1);
