// What the session checks share: a service started on a free port of 127.0.0.1 and stopped by the
// check, a store holding the sample's collateral and an attester's (a quote whose report data binds
// a nonce the check chose), a signing key, a folder of named policies, the EAR read with jose, and a
// client whose every answer is held against the API document.
import { spawn, spawnSync } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Expectations, bound } from "./tools.mjs";

export const SESSION_TYPE = "application/rats-challenge-response-session+json";
export const STARTUP_MS = bound(10_000);
export const REQUEST_MS = bound(20_000);
const PROGRAM_MS = bound(60_000);

function runTool(program, args) {
  const result = spawnSync(program, args, { encoding: "utf8", timeout: PROGRAM_MS });
  if (result.status !== 0) {
    throw new Error(`${program} ${args.join(" ")}: ${result.stderr}`);
  }
  return result.stdout;
}

// One zuv-verifyd; resolves once it listens, with its URL.
export async function startService(verifyd, args) {
  const child = spawn(verifyd, ["--listen", "127.0.0.1:0", "--threads", "1", "--workers", "2", ...args], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no listening line: ${stderr}`)), STARTUP_MS);
    child.stderr.on("data", (chunk) => {
      stderr = (stderr + chunk).slice(-65536);
      const found = /"url":"(http:\/\/127\.0\.0\.1:\d+)"/.exec(stderr);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on("exit", () => reject(new Error(`exited before listening: ${stderr}`)));
  });
  return { child, url, exited, stderr: () => stderr, stop: () => child.kill("SIGKILL") };
}

// A service that must refuse to start: its exit status and standard error, bounded.
export function refusedStart(verifyd, args) {
  const result = spawnSync(verifyd, ["--listen", "127.0.0.1:0", ...args], { encoding: "utf8", timeout: STARTUP_MS });
  return { status: result.status, stderr: result.stderr };
}

// The calls a check makes to a service: call (fetch, bounded), newSession and answer. Every answer
// is held against the API document by documented (a DocumentedAnswers of openapi.mjs).
export function sessionClient(documented) {
  const call = async (base, path, init = {}) => {
    const response = await fetch(base + path, { ...init, signal: AbortSignal.timeout(REQUEST_MS) });
    const text = await response.text();
    documented.check({ method: init.method ?? "GET", target: path, status: response.status, headers: response.headers, body: text });
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {}
    return { status: response.status, headers: response.headers, text, json };
  };
  const newSession = (base, query = "") =>
    call(base, `/challenge-response/v1/newSession${query}`, { method: "POST", headers: { accept: SESSION_TYPE } });
  const answer = (base, location, quote) =>
    call(base, location, { method: "POST", headers: { "content-type": "application/octet-stream", accept: SESSION_TYPE }, body: quote });
  return { call, newSession, answer };
}

// The last check of a run: every answer the client got matched the API document, and there were at
// least minimum of them (fewer means the answers went around the client).
export function documentedAnswersCheck(documented, minimum) {
  return {
    name: "every answer has a status, media type, body and headers the API document describes",
    check: async (e) => {
      e.that(`only ${documented.count} answers were checked`, documented.count >= minimum);
      e.problems.push(...documented.problems);
    },
  };
}

// The store, key, policies and quotes of a check, in folder. The attester's set replaces the
// sample's PCK CRL in the store: the sample's quote no longer verifies there, and serves as a quote
// the store cannot vouch for.
export function makeFixture(tools, folder) {
  const store = join(folder, "store");
  runTool(tools.collateral, ["--store", store, "import", join(tools.sample, "collateral")]);
  // The attester's nonce, chosen here and given to newSession with nonce=: its quote binds it.
  const nonce = randomBytes(32);
  const attesterData = Buffer.alloc(32, 0xab);
  const reportData = Buffer.concat([createHash("sha256").update(nonce).digest(), attesterData]);
  const attester = join(folder, "attester");
  runTool(tools["bound-set"], [reportData.toString("hex"), "--out", attester, "--fmspc", "00906EA30000",
    "--root-ca", join(tools.sample, "trusted_root_ca.pem"), "--root-key", join(tools.sample, "keys/root_ca.key.pem")]);
  runTool(tools.collateral, ["--store", store, "import", join(attester, "collateral")]);
  const key = generateKeyPairSync("ec", { namedCurve: "P-256" });
  const keyFile = join(folder, "verifier.key.pem");
  writeFileSync(keyFile, key.privateKey.export({ type: "pkcs8", format: "pem" }));
  const policies = join(folder, "policies");
  mkdirSync(policies);
  writeFileSync(join(policies, "open.json"), JSON.stringify({ version: 1 }));
  writeFileSync(join(policies, "other-enclave.json"), JSON.stringify({ version: 1, mrEnclave: ["11".repeat(32)] }));
  return {
    store, keyFile, publicKey: key.publicKey, policies, nonce,
    boundQuotePath: join(attester, "quote.bin"),
    boundQuote: readFileSync(join(attester, "quote.bin")),
    sampleQuote: readFileSync(join(tools.sample, "quote.bin")),
  };
}

export const base64Url = (bytes) => Buffer.from(bytes).toString("base64url");

// The EAR's claims once its signature holds under key (jose), and its attested enclave's record.
export async function earOf(jose, token, key) {
  const { payload } = await jose.jwtVerify(token, key, { algorithms: ["ES256"] });
  return { claims: payload, enclave: payload.submods["attested-enclave"] };
}

// Runs the named checks in order, printing each; exits 1 when one failed.
export async function runChecks(checks) {
  let failed = 0;
  for (const { name, check } of checks) {
    const e = new Expectations();
    try {
      await check(e);
    } catch (error) {
      e.problems.push(error.stack);
    }
    if (e.problems.length === 0) {
      console.log(`ok: ${name}`);
    } else {
      failed += 1;
      console.log(`FAILED: ${name}\n  ${e.problems.join("\n  ")}`);
    }
  }
  console.log(`${checks.length - failed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}
