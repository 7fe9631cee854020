// zuv-verify --format ear on real sets, checked with an independent JOSE implementation: the
// signature against the verifier's public key, the key id, and every claim, for the three tiers of
// docs/ear.md and for both claim profiles.
import { generateKeyPairSync } from "node:crypto";
import { CHECK_DATE, Expectations, importOrSkip, programs, quoteAndCollateral, run, runCases } from "./tools.mjs";

const jose = await importOrSkip("jose");

const tools = programs();
const verifierKey = generateKeyPairSync("ec", { namedCurve: "P-256" });
const otherKey = generateKeyPairSync("ec", { namedCurve: "P-256" });
const NONCE = "00112233445566778899AABBCCDDEEFF";
const ZERO = "0".repeat(64);

const cases = [
  {
    name: "affirming: verdict OK, fresh collateral, the policy's checks hold",
    testpki: [],
    options: ["--expect-mrenclave", ZERO, "--expect-isvprodid", "0", "--nonce", NONCE],
    exitCode: 0,
    status: "affirming",
    vector: { "instance-identity": 2, configuration: 2, executables: 2, hardware: 2, "sourced-data": 2 },
  },
  {
    name: "warning: an out-of-date platform that the policy accepts",
    testpki: ["--tcb-status", "OutOfDate"],
    options: ["--accept", "OK", "--accept", "OUT_OF_DATE"],
    exitCode: 0,
    status: "warning",
    vector: { configuration: 2, hardware: 32, "sourced-data": 2 },
  },
  {
    name: "warning: expired collateral that the policy allows",
    testpki: ["--tcb-info-next-update", "2025-06-01T00:00:00Z"],
    options: ["--allow-expired", "--nonce", NONCE],
    exitCode: 0,
    status: "warning",
    vector: { configuration: 2, hardware: 2, "sourced-data": 32 },
  },
  {
    name: "contraindicated: an ISV SVN below the policy's minimum",
    testpki: [],
    options: ["--min-isvsvn", "2"],
    exitCode: 1,
    status: "contraindicated",
    vector: { configuration: 2, executables: 96, hardware: 2, "sourced-data": 2 },
  },
  {
    name: "the earlier dotted claim names, valid for a minute",
    testpki: [],
    options: ["--nonce", NONCE],
    ear: ["--ear-profile", "veraison", "--result-lifetime", "60"],
    lifetime: 60,
    dotted: true,
    exitCode: 0,
    status: "affirming",
    vector: { configuration: 2, hardware: 2, "sourced-data": 2 },
  },
  {
    name: "contraindicated: a revoked PCK certificate, not verified",
    testpki: ["--revoke", "pck"],
    options: ["--nonce", NONCE],
    exitCode: 2,
    status: "contraindicated",
    vector: { hardware: 99 },
  },
];

function pem(key) {
  return key.export({ type: "pkcs8", format: "pem" });
}

// Whether jose accepts the token under key; the reason when it does not.
async function refusal(token, key) {
  try {
    await jose.jwtVerify(token, key, { algorithms: ["ES256"] });
    return null;
  } catch (error) {
    return error.code ?? error.message;
  }
}

const kid = await jose.calculateJwkThumbprint(await jose.exportJWK(verifierKey.publicKey), "sha256");

// The dotted profile's claims: the same values under the earlier names, and no others.
function checkDotted(expect, c, payload, result, nonce) {
  expect.equal("claim names", Object.keys(payload).sort(),
    ["eat_profile", "iat", "exp", "ear.verifier-id", ...Object.keys(nonce), "submods"].sort());
  expect.equal("eat_profile", payload.eat_profile, "tag:github.com,2023:veraison/ear");
  expect.equal("ear.verifier-id", payload["ear.verifier-id"],
    { build: `zuv-verify ${result.toolVersion}`, developer: "zuv quote verification project" });
  const submodule = payload.submods["attested-enclave"];
  expect.equal("submodule claims", submodule, {
    "ear.status": c.status,
    "ear.trustworthiness-vector": c.vector,
    "ear.appraisal-policy-id": result.policyDigest,
  });
}

await runCases(cases, async (c, scratch) => {
  const [quote, collateral] = quoteAndCollateral(tools, scratch, c.testpki);
  const keyFile = scratch.file("verifier.key.pem", pem(verifierKey.privateKey));
  const common = ["verify", quote, "--collateral", collateral, "--date", CHECK_DATE, ...c.options];
  const before = Math.floor(Date.now() / 1000);
  const ear = run(tools.verify, [...common, "--format", "ear", "--signing-key", keyFile, ...(c.ear ?? [])]);
  const after = Math.ceil(Date.now() / 1000);
  const jsonOptions = common.filter((_, i) => !(common[i] === "--nonce" || common[i - 1] === "--nonce"));
  const result = JSON.parse(run(tools.verify, [...jsonOptions, "--format", "json"]).stdout);

  const expect = new Expectations();
  expect.equal("exit code", ear.status, c.exitCode);
  const token = ear.stdout.trim();
  expect.that(`one compact JWS on one line: ${ear.stdout}`, /^[\w-]+\.[\w-]+\.[\w-]+\n$/.test(ear.stdout));
  const { payload, protectedHeader } = await jose.jwtVerify(token, verifierKey.publicKey, { algorithms: ["ES256"] });
  expect.equal("protected header", protectedHeader, { alg: "ES256", typ: "JWT", kid });
  expect.equal("signature r||s", Buffer.from(token.split(".")[2], "base64url").length, 64);
  expect.that(`iat ${payload.iat} is when the token was made`, payload.iat >= before && payload.iat <= after);
  expect.equal("exp is iat plus the lifetime", payload.exp - payload.iat, c.lifetime ?? 300);
  expect.equal("eat_nonce", payload.eat_nonce, c.options.includes("--nonce") ? NONCE : undefined);

  const nonce = c.options.includes("--nonce") ? { eat_nonce: NONCE } : {};
  if (c.dotted) {
    checkDotted(expect, c, payload, result, nonce);
    return expect.problems;
  }
  expect.equal("claim names", Object.keys(payload).sort(),
    ["eat_profile", "iat", "exp", "ear_verifier_id", ...Object.keys(nonce), "submods"].sort());
  expect.equal("eat_profile", payload.eat_profile, "tag:ietf.org,2026:rats/ear#04");
  expect.equal("ear_verifier_id", payload.ear_verifier_id,
    { build: `zuv-verify ${result.toolVersion}`, developer: "zuv quote verification project" });
  expect.equal("submodules", Object.keys(payload.submods), ["attested-enclave"]);
  const submodule = payload.submods["attested-enclave"];
  expect.equal("ear_status", submodule.ear_status, c.status);
  expect.equal("ear_trustworthiness_vector", submodule.ear_trustworthiness_vector, c.vector);
  expect.equal("ear_appraisal_policy_ids", submodule.ear_appraisal_policy_ids, [result.policyDigest]);
  expect.equal("ear_attester_claims", submodule.ear_attester_claims,
    { header: result.quote.header, body: result.quote.body });
  expect.equal("ear_verifier_claims", submodule.ear_verifier_claims,
    { accepted: result.accepted, reasons: result.reasons.map((reason) => reason.code) });
  expect.equal("accepted as the exit code says", result.accepted, c.exitCode === 0);
  expect.equal("submodule claims", Object.keys(submodule).sort(), ["ear_appraisal_policy_ids", "ear_attester_claims",
    "ear_status", "ear_trustworthiness_vector", "ear_verifier_claims"]);

  // The same token is refused under another key and once its claims are changed.
  expect.equal("under another key", await refusal(token, otherKey.publicKey), "ERR_JWS_SIGNATURE_VERIFICATION_FAILED");
  const [header, , signature] = token.split(".");
  const changed = Buffer.from(JSON.stringify({ ...payload, iat: payload.iat + 1 })).toString("base64url");
  expect.equal("with changed claims", await refusal(`${header}.${changed}.${signature}`, verifierKey.publicKey),
    "ERR_JWS_SIGNATURE_VERIFICATION_FAILED");
  return expect.problems;
});
