// zuv-verifyd checked as its clients see it: the service started on a free port of 127.0.0.1 and
// stopped by this script, called with curl, with Node's own HTTP client and with raw sockets for the
// faults; results checked against the result schema (ajv) and signed results with jose.
import { spawn, spawnSync } from "node:child_process";
import { createHash, generateKeyPairSync } from "node:crypto";
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { dirname, join } from "node:path";
import { parseArgs } from "node:util";
import { ApiDocument } from "./openapi.mjs";
import { CHECK_DATE, Expectations, Scratch, bound, importOrSkip, quoteAndCollateral } from "./tools.mjs";

const Ajv2020 = (await importOrSkip("ajv/dist/2020.js")).default;
const jose = await importOrSkip("jose");

const { values: tools } = parseArgs({
  options: {
    verifyd: { type: "string" },
    verify: { type: "string" },
    collateral: { type: "string" },
    testpki: { type: "string" },
    sample: { type: "string" },
    schema: { type: "string" },
    enclave: { type: "string" },
    openapi: { type: "string" },
  },
});
for (const name of ["verifyd", "verify", "collateral", "testpki", "sample", "schema", "enclave"]) {
  if (!tools[name]) {
    console.error("usage: node service.mjs --verifyd P --verify P --collateral P --testpki P --sample DIR --schema FILE --enclave IMAGE");
    process.exit(2);
  }
}

// Every answer the service gives here is held against the API document (by default docs/openapi.yaml,
// beside the folder of the result schema); what differs is reported by the last case.
const api = await ApiDocument.load(tools.openapi ?? join(dirname(dirname(tools.schema)), "openapi.yaml"));
const undocumented = [];
let answersChecked = 0;
function checkAgainstDocument(method, target, status, headers, body) {
  answersChecked += 1;
  const path = target.startsWith("http") ? new URL(target).pathname : target;
  for (const problem of api.problems({ method, path, status, headers, body })) {
    undocumented.push(`${method} ${path} answered ${status}: ${problem}`);
  }
}

// Bounds on a hung service, stretched in sanitizer builds; no wait here times the service.
const STARTUP_MS = bound(10_000);
const REQUEST_MS = bound(20_000);
const STOP_MS = bound(20_000);
const PROGRAM_MS = bound(60_000);

function runTool(program, args) {
  const result = spawnSync(program, args, { encoding: "utf8", timeout: PROGRAM_MS });
  if (result.status !== 0) {
    throw new Error(`${program} ${args.join(" ")}: ${result.stderr}`);
  }
  return result.stdout;
}

// One zuv-verifyd process on a free loopback port; its standard error kept for the log checks.
class Service {
  static async start(args, env = {}) {
    const service = new Service();
    service.child = spawn(tools.verifyd, ["--listen", "127.0.0.1:0", "--threads", "4", ...args], {
      stdio: ["ignore", "ignore", "pipe"],
      env: { ...process.env, ...env },
    });
    service.stderr = "";
    // A death by a signal (a sanitizer's abort, say) reads as the signal's name where the code is.
    service.exited = new Promise((resolve) => service.child.on("exit", (code, signal) => resolve({ code: code ?? signal, signal })));
    service.url = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no listening line: ${service.stderr}`)), STARTUP_MS);
      service.child.stderr.on("data", (chunk) => {
        service.stderr += chunk;
        const found = /"url":"(https?:\/\/127\.0\.0\.1:\d+)"/.exec(service.stderr);
        if (found) {
          clearTimeout(timer);
          resolve(found[1]);
        }
      });
      service.child.on("exit", () => reject(new Error(`exited before listening: ${service.stderr}`)));
    });
    service.port = Number(new URL(service.url).port);
    return service;
  }

  // The JSON log lines written so far, parsed.
  logEntries() {
    return this.stderr.split("\n").filter((text) => text.startsWith("{")).map((text) => JSON.parse(text));
  }

  // SIGTERM, then the exit status, bounded.
  async stop() {
    this.child.kill("SIGTERM");
    const timer = new Promise((resolve) => setTimeout(() => resolve({ code: "timeout" }), STOP_MS));
    const status = await Promise.race([this.exited, timer]);
    if (status.code === "timeout") {
      this.child.kill("SIGKILL");
    }
    return status;
  }
}

async function call(service, path, init = {}) {
  const response = await fetch(service.url + path, { ...init, signal: AbortSignal.timeout(REQUEST_MS) });
  const text = await response.text();
  checkAgainstDocument(init.method ?? "GET", path, response.status, response.headers, text);
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {}
  return { status: response.status, headers: response.headers, text, json };
}

// curl's answer: the status, the body and (for the document's check) every header.
function curl(args) {
  const result = spawnSync("curl", ["-sS", "--max-time", String(REQUEST_MS / 1000), "-w", "\n@@headers@@%{header_json}@@status@@%{http_code}", ...args], { encoding: "utf8" });
  const [body, tail = ""] = result.stdout.split("\n@@headers@@");
  const [headerJson, status] = tail.split("@@status@@");
  const answer = { status: Number(status), body, stderr: result.stderr };
  if (answer.status > 0) {
    const headers = Object.fromEntries(Object.entries(JSON.parse(headerJson)).map(([name, values]) => [name, values.join(", ")]));
    const sends = args.some((arg) => arg === "--data-binary" || arg === "-d");
    checkAgainstDocument(sends ? "POST" : "GET", args.findLast((arg) => arg.startsWith("http")), answer.status, headers, body);
  }
  return answer;
}

// The request line and the answer of a raw exchange, held against the document when both parse.
function checkRawExchange(chunks, received) {
  const request = /^([A-Z]+) (\/\S*) HTTP\/1\.1\r\n/.exec(chunks.join(""));
  const head = received.indexOf("\r\n\r\n");
  const status = /^HTTP\/1\.1 (\d+)/.exec(received);
  if (!request || !status || head < 0) {
    return;
  }
  const headers = Object.fromEntries(received.slice(0, head).split("\r\n").slice(1).map((line) => {
    const colon = line.indexOf(":");
    return [line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim()];
  }));
  checkAgainstDocument(request[1], request[2], Number(status[1]), headers, received.slice(head + 4));
}

// Writes raw bytes on a fresh connection and collects what comes back until the service closes it.
function rawExchange(port, chunks, { gapMs = 0, endAfter = false } = {}) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    let received = "";
    let closedBeforeSent = false;
    let sent = 0;
    const timer = setTimeout(() => socket.destroy(), REQUEST_MS);
    socket.on("data", (data) => (received += data.toString("latin1")));
    socket.on("error", () => {});
    socket.on("close", () => {
      clearTimeout(timer);
      checkRawExchange(chunks, received);
      resolve({ received, closedBeforeSent: sent < chunks.length || closedBeforeSent, status: Number(/^HTTP\/1\.1 (\d+)/.exec(received)?.[1] ?? 0) });
    });
    const writeNext = () => {
      if (socket.destroyed) {
        return;
      }
      if (sent === chunks.length) {
        if (endAfter) {
          socket.end();
        }
        return;
      }
      socket.write(chunks[sent++]);
      setTimeout(writeNext, gapMs);
    };
    socket.on("connect", writeNext);
  });
}

const verifyJson = (body) => ({ method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
// A JSON request body as written, for what JSON.stringify never writes.
const verifyText = (text) => ({ method: "POST", headers: { "content-type": "application/json" }, body: text });

// The sample quote with its certification data grown to size bytes; the lengths that frame it updated.
function withCertificationData(quote, size) {
  const signatureStart = 436;
  const authSizeAt = signatureStart + 576;
  const authSize = quote.readUInt16LE(authSizeAt);
  const typeAt = authSizeAt + 2 + authSize;
  const certification = Buffer.alloc(size, 0x41);
  const grown = Buffer.concat([quote.subarray(0, typeAt + 2), Buffer.alloc(4), certification]);
  grown.writeUInt32LE(size, typeAt + 2);
  grown.writeUInt32LE(grown.length - signatureStart, signatureStart - 4);
  return grown;
}

const scratch = new Scratch();
const problems = [];
let passed = 0;
function report(name, expect) {
  if (expect.problems.length === 0) {
    passed += 1;
    console.log(`ok: ${name}`);
  } else {
    problems.push(name);
    console.log(`FAILED: ${name}\n  ${expect.problems.join("\n  ")}`);
  }
}

try {
  const store = join(scratch.path, "store");
  runTool(tools.collateral, ["--store", store, "import", join(tools.sample, "collateral")]);
  const quote = readFileSync(join(tools.sample, "quote.bin"));
  const [otherQuotePath, otherCollateral] = quoteAndCollateral(tools, scratch, ["--fmspc", "00906EA20000"]);
  const otherQuote = readFileSync(otherQuotePath);
  const key = generateKeyPairSync("ec", { namedCurve: "P-256" });
  const keyFile = scratch.file("verifier.key.pem", key.privateKey.export({ type: "pkcs8", format: "pem" }));
  const validate = new Ajv2020({ allErrors: true, strict: false }).compile(JSON.parse(readFileSync(tools.schema, "utf8")));
  const good = { quote: quote.toString("base64"), checkDate: CHECK_DATE, nonce: "00112233445566778899AABBCCDDEEFF" };

  {
    // The command line: exit 3 for its errors, 1 for what cannot be used at startup.
    const fifo = join(scratch.path, "input.fifo");
    runTool("mkfifo", [fifo]);
    const rows = [
      { name: "unknown option", args: ["--store", store, "--bogus"], status: 3, err: /^unknown option '--bogus'; try 'zuv-verifyd --help'/ },
      { name: "unknown option and no store", args: ["--bogus"], status: 3, err: /^unknown option '--bogus'/ },
      { name: "listen without a port", args: ["--store", store, "--listen", "127.0.0.1"], status: 3 },
      { name: "zero threads", args: ["--store", store, "--threads", "0"], status: 3 },
      { name: "a TLS certificate without its key", args: ["--store", store, "--tls-cert", keyFile], status: 3 },
      { name: "no enclave image there", args: ["--store", store, "--listen", "127.0.0.1:0", "--enclave", join(scratch.path, "none.so")], status: 1 },
      { name: "a signing key that is not one", args: ["--store", store, "--listen", "127.0.0.1:0", "--signing-key", join(tools.sample, "quote.bin")], status: 1 },
      { name: "a policy file nested 300 000 deep", args: ["--store", store, "--listen", "127.0.0.1:0", "--policy",
        scratch.file("deep-policy.json", `{"version":1,"mrEnclave":${"[".repeat(300_000)}${"]".repeat(300_000)}}`)], status: 1,
        err: /^--policy \S+deep-policy\.json: the policy nests objects and arrays deeper than 64 levels at offset \d+$/ },
      // A FIFO with no writer would block the startup for ever: it is refused unopened.
      { name: "a policy that is a FIFO", args: ["--store", store, "--listen", "127.0.0.1:0", "--policy", fifo], status: 1, err: /: not a regular file/ },
      { name: "a signing key that is a FIFO", args: ["--store", store, "--listen", "127.0.0.1:0", "--signing-key", fifo], status: 1, err: /: not a regular file/ },
      { name: "version", args: ["--version"], status: 0, out: /^zuv-verifyd \S+/ },
    ];
    const expect = new Expectations();
    for (const row of rows) {
      const result = spawnSync(tools.verifyd, row.args, { encoding: "utf8", timeout: STARTUP_MS });
      expect.equal(`${row.name}: exit status (${result.stderr.trim()})`, result.status, row.status);
      if (row.out) {
        expect.that(`${row.name}: ${result.stdout}`, row.out.test(result.stdout));
      }
      // Standard error is JSON lines, a refusal one {"event":"error","message":...}.
      const lines = result.stderr.split("\n").filter((line) => line !== "");
      const parsed = lines.map((line) => { try { return JSON.parse(line); } catch { return null; } });
      expect.that(`${row.name}: every line of standard error is JSON: ${result.stderr}`, parsed.every((entry) => entry !== null));
      if (row.err) {
        const refusal = parsed.find((entry) => entry?.event === "error");
        expect.that(`${row.name}: ${result.stderr}`, row.err.test(refusal?.message ?? ""));
      }
    }
    report("command-line errors exit 3, unusable files 1", expect);
  }

  const service = await Service.start(["--store", store, "--signing-key", keyFile, "--max-body", String(16 << 20)]);

  {
    const expect = new Expectations();
    for (const path of ["/healthz", "/readyz"]) {
      expect.equal(`curl ${path}`, curl([service.url + path]).status, 200);
    }
    const verified = await call(service, "/v1/verify", verifyJson(good));
    expect.equal("status", verified.status, 200);
    expect.that(`schema: ${JSON.stringify(validate.errors)}`, validate(verified.json));
    expect.equal("decision", [verified.json?.accepted, verified.json?.decisionClass], [true, "ACCEPTED"]);
    expect.equal("nonce echoed", verified.json?.nonce, good.nonce);
    const raw = curl(["-H", "Content-Type: application/octet-stream", "--data-binary", `@${join(tools.sample, "quote.bin")}`, service.url + "/v1/verify"]);
    expect.equal("curl raw quote status", raw.status, 200);
    expect.that("curl raw quote matches the schema", validate(JSON.parse(raw.body)));
    const strict = await call(service, "/v1/verify", verifyJson({ ...good, policy: { mrEnclave: ["11".repeat(32)] } }));
    expect.equal("a refusing policy is still 200", [strict.status, strict.json?.decisionClass], [200, "NOT_ACCEPTED"]);
    const platform = await call(service, "/v1/fmspc", verifyJson({ quote: good.quote }));
    expect.equal("fmspc", platform.json, { fmspc: "00906EA10000", caType: "platform" });
    const token = await call(service, "/v1/verify", { ...verifyJson(good), headers: { "content-type": "application/json", accept: "application/eat+jwt" } });
    expect.equal("EAR content type", token.headers.get("content-type"), "application/eat+jwt");
    const { payload } = await jose.jwtVerify(token.text.trim(), key.publicKey, { algorithms: ["ES256"] });
    expect.equal("EAR nonce", payload.eat_nonce, good.nonce);
    expect.equal("EAR status", payload.submods?.["attested-enclave"]?.ear_status, "affirming");
    const metrics = await call(service, "/metrics");
    for (const name of ["zuv_verifyd_requests_total{endpoint=\"/v1/verify\",code=\"200\"}", "zuv_verifyd_request_duration_seconds_bucket",
      "zuv_verifyd_requests_in_flight", "zuv_verifyd_enclave_calls_total{result=\"JARN_SUCCESS\"}",
      "zuv_verifyd_collateral_next_update_seconds{unit=\"tcb-info/00906EA10000\"}"]) {
      expect.that(`metrics show ${name}`, metrics.text.includes(name));
    }
    expect.equal("the trust anchor named by what it is", verified.json?.trustAnchor?.file, "the service's trust anchor file");
    expect.that("no path of the service's machine in the answer", !verified.text.includes(dirname(tools.enclave)));
    report("every endpoint answers, the result matches its schema and the signed result verifies", expect);
  }

  {
    // An image whose trust anchor file cannot be read: the answer says why without the file's path.
    const image = join(scratch.path, "unanchored", "enclave.so");
    mkdirSync(dirname(image), { recursive: true });
    copyFileSync(tools.enclave, image);
    mkdirSync(`${image}.trust-anchor.pem`);
    const unanchored = await Service.start(["--store", store, "--enclave", image]);
    const expect = new Expectations();
    const answer = await call(unanchored, "/v1/verify", verifyJson(good));
    expect.that(`schema: ${JSON.stringify(validate.errors)}`, validate(answer.json));
    expect.equal("the trust anchor", answer.json?.trustAnchor,
      { known: false, file: "the service's trust anchor file", problem: "the service's trust anchor file: not a regular file" });
    expect.that(`no path of the service's machine (${answer.text})`, !answer.text.includes(scratch.path));
    await unanchored.stop();
    report("an answer names the trust anchor file by what it is, also when it cannot be read", expect);
  }

  {
    // The service's policy pins an MRENCLAVE the quote does not have; a request can only add to it.
    const body = (await call(service, "/v1/verify", verifyJson(good))).json.quote.body;
    const pinned = scratch.file("pinned-policy.json", JSON.stringify({
      version: 1, mrEnclave: ["11".repeat(32)], isvProdId: body.isvProdId, allowExpiredCollateral: false,
    }));
    const strict = await Service.start(["--store", store, "--signing-key", keyFile, "--policy", pinned]);
    const late = "2040-01-01T00:00:00Z";
    const rows = [
      { name: "the request names the quote's MRENCLAVE", policy: { mrEnclave: [body.mrEnclave] },
        reasons: ["MRENCLAVE_MISMATCH"], mrEnclave: [] },
      { name: "the request names the pinned one and the quote's", policy: { mrEnclave: [body.mrEnclave, "11".repeat(32)] },
        reasons: ["MRENCLAVE_MISMATCH"], mrEnclave: ["11".repeat(32)] },
      { name: "no request policy", policy: undefined, reasons: ["MRENCLAVE_MISMATCH"], mrEnclave: ["11".repeat(32)] },
      { name: "the request allows expired collateral", policy: { allowExpiredCollateral: true }, checkDate: late,
        reasons: ["COLLATERAL_EXPIRED", "MRENCLAVE_MISMATCH"], mrEnclave: ["11".repeat(32)] },
      { name: "the request contradicts the ISV product ID", policy: { isvProdId: (body.isvProdId + 1) % 65536 }, status: 400 },
    ];
    const expect = new Expectations();
    for (const row of rows) {
      const request = { ...good, ...(row.checkDate ? { checkDate: row.checkDate } : {}), ...(row.policy ? { policy: row.policy } : {}) };
      const answer = await call(strict, "/v1/verify", verifyJson(request));
      if (row.status === 400) {
        expect.equal(`${row.name}: refused (${answer.text})`, [answer.status, answer.json?.field], [400, "policy"]);
        continue;
      }
      const result = answer.json;
      expect.that(`${row.name}: schema: ${JSON.stringify(validate.errors)}`, validate(result));
      expect.equal(`${row.name}: decision`, [answer.status, result?.accepted, result?.decisionClass], [200, false, "NOT_ACCEPTED"]);
      expect.equal(`${row.name}: reasons`, result?.reasons?.map((reason) => reason.code).sort(), row.reasons);
      expect.equal(`${row.name}: the combined policy's MRENCLAVE list`, result?.policy?.mrEnclave, row.mrEnclave);
      expect.equal(`${row.name}: the combined policy allows no expired collateral`, result?.policy?.allowExpiredCollateral, false);
      const digest = "sha256:" + createHash("sha256").update(JSON.stringify(result?.policy)).digest("hex");
      expect.equal(`${row.name}: the digest names the combined policy`, result?.policyDigest, digest);
      const token = await call(strict, "/v1/verify", { ...verifyJson(request), headers: { "content-type": "application/json", accept: "application/eat+jwt" } });
      const { payload } = await jose.jwtVerify(token.text.trim(), key.publicKey, { algorithms: ["ES256"] });
      const claims = payload.submods?.["attested-enclave"];
      expect.equal(`${row.name}: the signed result refuses`, claims?.ear_status, "contraindicated");
      expect.equal(`${row.name}: the signed result names the combined policy`, claims?.ear_appraisal_policy_ids, [digest]);
    }
    await strict.stop();
    report("a request's policy only adds conditions to the service's, and the result and the signed result say so", expect);
  }

  {
    // The answer's media type by the Accept header's qualities, over the service with a signing key.
    const rows = [
      { name: "no Accept header", accept: undefined, status: 200, type: "application/json" },
      { name: "the token by name", accept: "application/eat+jwt", status: 200, type: "application/eat+jwt" },
      { name: "q=0 excludes the token", accept: "application/eat+jwt;q=0, application/json", status: 200, type: "application/json" },
      { name: "the higher quality wins", accept: "application/json, application/eat+jwt;q=0.5", status: 200, type: "application/json" },
      { name: "the token at the higher quality", accept: "application/json;q=0.2, application/eat+jwt;q=0.9", status: 200, type: "application/eat+jwt" },
      { name: "any type", accept: "*/*", status: 200, type: "application/json" },
      { name: "any application type but JSON", accept: "application/*, application/json;q=0", status: 200, type: "application/eat+jwt" },
      { name: "a browser's header", accept: "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", status: 200, type: "application/json" },
      { name: "only HTML", accept: "text/html", status: 406 },
      { name: "every type excluded", accept: "*/*;q=0", status: 406 },
      { name: "a malformed quality", accept: "application/json;q=2", status: 400 },
    ];
    const expect = new Expectations();
    for (const row of rows) {
      const headers = { "content-type": "application/json", ...(row.accept ? { accept: row.accept } : {}) };
      const answer = await call(service, "/v1/verify", { ...verifyJson(good), headers });
      expect.equal(`${row.name}: status (${answer.text.slice(0, 120)})`, answer.status, row.status);
      if (row.status === 200) {
        expect.equal(`${row.name}: type`, answer.headers.get("content-type"), row.type);
      } else {
        expect.that(`${row.name}: a JSON error body`, typeof answer.json?.error === "string");
      }
    }
    const fmspcAsHtml = await call(service, "/v1/fmspc", { ...verifyJson({ quote: good.quote }), headers: { "content-type": "application/json", accept: "text/html" } });
    expect.equal("/v1/fmspc answers JSON only", fmspcAsHtml.status, 406);
    report("the Accept header's qualities choose the answer's type, and 406 says nothing offered is acceptable", expect);
  }

  {
    // Status codes of what a client can get wrong, each with the field it names.
    const rows = [
      { name: "not JSON", init: { method: "POST", headers: { "content-type": "application/json" }, body: "{\"quote\":" }, status: 400, field: undefined },
      { name: "not an object", init: verifyJson([1]), status: 400 },
      { name: "quote missing", init: verifyJson({ nonce: "00" }), status: 400, field: "quote" },
      { name: "quote not base64", init: verifyJson({ quote: "***" }), status: 400, field: "quote" },
      { name: "random bytes as a quote", init: verifyJson({ quote: Buffer.from("random bytes, not a quote at all").toString("base64") }), status: 400, field: "quote" },
      { name: "nonce not hex", init: verifyJson({ ...good, nonce: "xyz" }), status: 400, field: "nonce" },
      { name: "checkDate malformed", init: verifyJson({ ...good, checkDate: "2026-01-01" }), status: 400, field: "checkDate" },
      { name: "policy member unknown", init: verifyJson({ ...good, policy: { mrEnclaves: [] } }), status: 400, field: "policy" },
      { name: "unknown member", init: verifyJson({ ...good, extra: 1 }), status: 400, field: "extra" },
      { name: "a policy nested 200 000 deep", init: verifyText(`{"quote":"AAAA","policy":${"[".repeat(200_000)}${"]".repeat(200_000)}}`),
        status: 400, field: undefined, error: /^the body nests objects and arrays deeper than 64 levels at offset 88$/ },
      { name: "300 000 unclosed objects", init: verifyText("{\"policy\":".repeat(300_000)), status: 400, field: undefined, error: /^the body nests objects/ },
      { name: "the policy given twice", init: verifyText(`${JSON.stringify({ quote: good.quote, policy: { minIsvSvn: 9 } }).slice(0, -1)},"policy":{}}`),
        status: 400, field: "policy", error: /the body holds member "policy" twice at offset \d+$/ },
      { name: "a policy member given twice", init: verifyText(`{"quote":"${good.quote}","policy":{"minIsvSvn":9,"minIsvSvn":0}}`),
        status: 400, field: "policy", error: /holds member "policy\.minIsvSvn" twice/ },
      { name: "a second object after the request", init: verifyText(`${JSON.stringify(good)} {}`), status: 400, field: undefined,
        error: /^the body goes on after its JSON value at offset \d+$/ },
      { name: "a NUL byte after the request", init: verifyText(`${JSON.stringify(good)}\0`), status: 400, field: undefined,
        error: /^the body goes on after its JSON value/ },
      { name: "unknown path", path: "/v1/other", init: { method: "GET" }, status: 404 },
      { name: "wrong method", init: { method: "GET" }, status: 405 },
      { name: "wrong media type", init: { method: "POST", headers: { "content-type": "text/plain" }, body: "x" }, status: 415 },
      { name: "no collateral for the FMSPC", init: verifyJson({ quote: otherQuote.toString("base64") }), status: 422 },
      { name: "a 10 MB certification-data quote", init: { method: "POST", headers: { "content-type": "application/octet-stream" }, body: withCertificationData(quote, 10 << 20) }, status: 400, field: "quote" },
    ];
    const expect = new Expectations();
    for (const row of rows) {
      const answer = await call(service, row.path ?? "/v1/verify", row.init);
      expect.equal(`${row.name}: status`, answer.status, row.status);
      expect.that(`${row.name}: a JSON error body (${answer.text})`, typeof answer.json?.error === "string");
      if (row.field) {
        expect.equal(`${row.name}: field`, answer.json?.field, row.field);
      }
      if (row.error) {
        expect.that(`${row.name}: the error says what is wrong (${answer.json?.error})`, row.error.test(answer.json?.error));
        expect.equal(`${row.name}: no field but the one named`, answer.json?.field, row.field);
      }
      if (row.status === 405) {
        expect.equal("Allow", answer.headers.get("allow"), "POST");
      }
      if (row.status === 422) {
        expect.equal("names the platform", [answer.json?.fmspc, answer.json?.caType], ["00906EA20000", "platform"]);
      }
    }
    const flood = await Promise.all(Array.from({ length: 50 }, () => call(service, "/v1/verify", verifyJson({ quote: otherQuote.toString("base64") }))));
    expect.equal("a flood for a FMSPC with no collateral", [...new Set(flood.map((answer) => answer.status))], [422]);
    report("what a client gets wrong has its status and a JSON body naming the field", expect);
  }

  {
    const expect = new Expectations();
    const malformed = await rawExchange(service.port, ["NOT HTTP AT ALL\r\n\r\n"]);
    expect.equal("malformed HTTP", malformed.status, 400);
    const body = JSON.stringify(good);
    const truncated = await rawExchange(service.port, [
      `POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n`, body.slice(0, 100)], { endAfter: true });
    expect.equal("truncated body", truncated.status, 400);
    const oversized = await rawExchange(service.port, [`POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${(16 << 20) + 1}\r\n\r\n`]);
    expect.equal("oversized body", oversized.status, 413);
    const bigHeader = await rawExchange(service.port, [`GET /healthz HTTP/1.1\r\nHost: x\r\nX-Filler: ${"a".repeat(20_000)}\r\n\r\n`]);
    expect.equal("oversized header", bigHeader.status, 431);
    const curlOversized = curl(["-H", "Content-Type: application/octet-stream", "--data-binary", "@-", service.url + "/v1/verify"]);
    expect.that("curl without a body gets an answer", curlOversized.status >= 400);
    const after = await call(service, "/v1/verify", verifyJson(good));
    expect.equal("a good request after the faults", [after.status, after.json?.accepted], [200, true]);
    report("malformed HTTP, a truncated body, an oversized body or header are refused and the service stays up", expect);
  }

  {
    // A small service for the caps: no signing key, short timeouts, two connections.
    // Its store is removed once it has started (it would not start without one).
    const limitedStore = join(scratch.path, "limited-store");
    mkdirSync(limitedStore);
    const limited = await Service.start(["--store", limitedStore, "--max-body", "1000", "--max-connections", "2",
      "--read-timeout", "1", "--idle-timeout", "10"]);
    rmSync(limitedStore, { recursive: true });
    const expect = new Expectations();
    // curl and raw sockets only here: they close their connections, which a pooling client would keep.
    expect.equal("not ready without a store", curl([limited.url + "/readyz"]).status, 503);
    const unsigned = curl(["-H", "Content-Type: application/octet-stream", "-H", "Accept: application/eat+jwt", "--data-binary", "q", limited.url + "/v1/verify"]);
    expect.equal("no signing key", unsigned.status, 406);
    const curl413 = curl(["-H", "Content-Type: application/octet-stream", "--data-binary", `@${join(tools.sample, "quote.bin")}`, limited.url + "/v1/verify"]);
    expect.equal("curl: over --max-body", curl413.status, 413);
    const request = `GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n`;
    const slow = await rawExchange(limited.port, request.split(""), { gapMs: 300 });
    expect.that("a client sending a byte every 300 ms is dropped before it finishes", slow.closedBeforeSent && slow.status === 0);
    // Two connections kept alive after a 200, so that the service surely counts them (a holder may
    // meet the cap while the slow client's connection is still being released: it tries again).
    const holdConnection = async () => {
      for (const deadline = Date.now() + bound(5000); Date.now() < deadline;) {
        const socket = connect(limited.port, "127.0.0.1");
        socket.on("error", () => {});
        const answer = await new Promise((resolve) => {
          socket.once("data", (data) => resolve(data.toString()));
          socket.once("close", () => resolve(""));
          socket.on("connect", () => socket.write(request));
        });
        if (answer.startsWith("HTTP/1.1 200")) {
          return socket;
        }
        socket.destroy();
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      throw new Error("no connection could be held");
    };
    const holders = [await holdConnection(), await holdConnection()];
    const refused = await rawExchange(limited.port, [request]);
    expect.equal("a connection over the cap", refused.status, 503);
    holders.forEach((socket) => socket.destroy());
    let again = 0;
    for (const deadline = Date.now() + bound(5000); again !== 200 && Date.now() < deadline;) {
      again = curl([limited.url + "/healthz"]).status;
    }
    expect.equal("served again once the holders leave", again, 200);
    const stopped = await limited.stop();
    expect.equal("exit status", stopped.code, 0);
    report("the caps: body size, timeouts, connections, and not ready without a store", expect);
  }

  {
    // --max-in-flight 1: a verify request whose header has arrived holds the one place while its
    // body is still on its way, so every other verify or FMSPC request meanwhile gets 503.
    const capped = await Service.start(["--store", store, "--max-in-flight", "1"]);
    const expect = new Expectations();
    const body = JSON.stringify(good);
    const head = `POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n`;
    const holder = connect(capped.port, "127.0.0.1");
    holder.on("error", () => {});
    const held = new Promise((resolve) => {
      let received = "";
      holder.on("data", (data) => (received += data));
      holder.on("close", () => resolve(received));
    });
    await new Promise((resolve) => holder.on("connect", resolve));
    holder.write(head + body.slice(0, 50));
    const inFlight = async () => Number(/^zuv_verifyd_requests_in_flight (\d+)$/m.exec((await call(capped, "/metrics")).text)?.[1]);
    let holding = await inFlight();
    for (const deadline = Date.now() + bound(5000); holding !== 1 && Date.now() < deadline;) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      holding = await inFlight();
    }
    expect.equal("a body being received holds the place", holding, 1);
    const refusedVerify = await call(capped, "/v1/verify", verifyJson(good));
    expect.equal("verify over the limit", [refusedVerify.status, typeof refusedVerify.json?.error], [503, "string"]);
    const refusedFmspc = await call(capped, "/v1/fmspc", verifyJson({ quote: good.quote }));
    expect.equal("FMSPC over the limit", refusedFmspc.status, 503);
    // Refused on its header, while its large body is still being sent.
    const largeBody = JSON.stringify({ quote: withCertificationData(quote, 256 << 10).toString("base64") });
    const refusedLarge = await rawExchange(capped.port, [
      `POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${largeBody.length}\r\n\r\n`,
      ...Array.from({ length: 16 }, (_, i) => largeBody.slice((i * largeBody.length) / 16, ((i + 1) * largeBody.length) / 16))], { gapMs: 5 });
    expect.equal("a large refused body still gets its 503", refusedLarge.status, 503);
    expect.equal("health is not limited", (await call(capped, "/healthz")).status, 200);
    holder.end(body.slice(50));
    expect.equal("the holder is answered", /^HTTP\/1\.1 (\d+)/.exec(await held)?.[1], "200");
    const after = await call(capped, "/v1/verify", verifyJson(good));
    expect.equal("the place is given back", [after.status, after.json?.accepted], [200, true]);
    expect.equal("exit status", (await capped.stop()).code, 0);
    report("--max-in-flight counts a request from its header to its answer and refuses the one over it", expect);
  }

  {
    // The FMSPC cache, by the SHA-256 of a quote's PCK chain: a fleet whose platforms alternate
    // between the two CA types, each quote sent to a service that keeps no chain (every quote asks
    // the enclave) and twice to one that keeps them (the second time from the cache).
    const fleet = join(scratch.path, "fleet");
    runTool(tools.testpki, ["--fleet", "4", "--out", fleet, "--root-ca", join(tools.sample, "trusted_root_ca.pem"),
      "--root-key", join(tools.sample, "keys/root_ca.key.pem")]);
    const fleetStore = join(fleet, "service");
    const fleetQuotes = [1, 2, 3, 4].map((k) => readFileSync(join(fleet, `platform-${k}`, "quote.bin")));
    const uncached = await Service.start(["--store", fleetStore, "--fmspc-cache-entries", "0"]);
    const cached = await Service.start(["--store", fleetStore]);
    const counters = async (target) => {
      const text = (await call(target, "/metrics")).text;
      const value = (name) => Number(new RegExp(`^zuv_verifyd_fmspc_cache_${name} (\\d+)$`, "m").exec(text)?.[1]);
      return { hits: value("hits_total"), misses: value("misses_total"), entries: value("entries") };
    };
    // One request id for every request, so that the answers of the two services compare whole.
    const answerOf = async (target, path, bytes) => {
      const init = verifyJson({ quote: bytes.toString("base64"), checkDate: CHECK_DATE });
      const answer = await call(target, path, { ...init, headers: { ...init.headers, "x-request-id": "fmspc-cache-check" } });
      return { status: answer.status, body: answer.json };
    };

    {
      const expect = new Expectations();
      const caTypes = new Set();
      for (const [k, fleetQuote] of fleetQuotes.entries()) {
        const name = `platform-${k + 1}`;
        const fromEnclave = await answerOf(uncached, "/v1/fmspc", fleetQuote);
        caTypes.add(fromEnclave.body?.caType);
        for (const round of ["first", "second"]) {
          expect.equal(`${name}, ${round} FMSPC answer`, await answerOf(cached, "/v1/fmspc", fleetQuote), fromEnclave);
        }
        const verified = await answerOf(uncached, "/v1/verify", fleetQuote);
        expect.equal(`${name} is accepted`, [verified.status, verified.body?.accepted], [200, true]);
        expect.equal(`${name}, verified from the cache`, await answerOf(cached, "/v1/verify", fleetQuote), verified);
      }
      expect.equal("the fleet has both CA types", [...caTypes].sort(), ["platform", "processor"]);
      expect.equal("cached: one miss per chain, then hits", await counters(cached), { hits: 8, misses: 4, entries: 4 });
      expect.equal("no cache: every quote asks the enclave", await counters(uncached), { hits: 0, misses: 8, entries: 0 });
      report("a quote whose PCK chain was seen gets the answers the enclave's FMSPC call gives, for both CA types", expect);
    }

    {
      // The chain of platform-1 was seen above; its quote's report body is damaged (one byte of
      // mrEnclave), which the quote signature covers.
      const expect = new Expectations();
      const damaged = Buffer.from(fleetQuotes[0]);
      damaged[112] ^= 0x01;
      const before = await counters(cached);
      const refused = await answerOf(cached, "/v1/verify", damaged);
      expect.equal("the verify call refuses it", [refused.status, refused.body?.accepted, refused.body?.decisionClass],
        [200, false, "UNTRUSTWORTHY"]);
      expect.equal("as without the cache", refused, await answerOf(uncached, "/v1/verify", damaged));
      expect.equal("the platform came from the cache", (await counters(cached)).hits, before.hits + 1);
      report("a damaged quote whose chain was seen still gets the verify call's refusal", expect);
    }

    {
      // Quotes the enclave cannot read, one framed around a chain that was seen: 400 naming quote,
      // the first time and the second, as without the cache, and never from the cache.
      const version4 = Buffer.from(fleetQuotes[1]);
      version4.writeUInt16LE(4, 0);
      const rows = [
        { name: "a seen chain in a version-4 quote", quote: version4 },
        { name: "a chain of filler bytes", quote: withCertificationData(fleetQuotes[1], 2000) },
        { name: "a quote cut short", quote: fleetQuotes[1].subarray(0, fleetQuotes[1].length - 1) },
      ];
      const expect = new Expectations();
      const before = await counters(cached);
      for (const row of rows) {
        for (const [path, round] of [["/v1/verify", "first"], ["/v1/verify", "second"], ["/v1/fmspc", "FMSPC"]]) {
          const answer = await answerOf(cached, path, row.quote);
          expect.equal(`${row.name}, ${round}: status and field`, [answer.status, answer.body?.field], [400, "quote"]);
          expect.equal(`${row.name}, ${round}: as without the cache`, answer, await answerOf(uncached, path, row.quote));
        }
      }
      const after = await counters(cached);
      expect.equal("each asked the enclave, none kept", [after.hits - before.hits, after.misses - before.misses, after.entries],
        [0, 3 * rows.length, before.entries]);
      report("a quote the enclave cannot read is 400 naming quote on every request, cache or not", expect);
    }

    {
      // Two entries, four chains: the cache never holds more, and every quote still verifies.
      const small = await Service.start(["--store", fleetStore, "--fmspc-cache-entries", "2"]);
      const expect = new Expectations();
      for (const round of [1, 2]) {
        for (const [k, fleetQuote] of fleetQuotes.entries()) {
          const verified = await answerOf(small, "/v1/verify", fleetQuote);
          expect.equal(`round ${round}, platform-${k + 1}`, [verified.status, verified.body?.accepted], [200, true]);
          expect.that(`round ${round}, platform-${k + 1}: at most 2 entries`, (await counters(small)).entries <= 2);
        }
      }
      const { hits, misses, entries } = await counters(small);
      expect.equal("every request counted", hits + misses, 8);
      expect.that(`chains put out are asked for again (${misses} misses)`, misses > 4);
      expect.that(`some kept (${entries})`, entries > 0);
      expect.equal("exit status", (await small.stop()).code, 0);
      report("--fmspc-cache-entries bounds the chains kept", expect);
    }
    for (const stopped of [await uncached.stop(), await cached.stop()]) {
      if (stopped.code !== 0) {
        problems.push(`a cache service exited ${JSON.stringify(stopped)}`);
      }
    }
  }

  {
    // The other set's units go into the store while the service runs; its quote verifies at once.
    // (They replace the CRLs the sample shares, so the sample's own quote is no longer accepted.)
    const expect = new Expectations();
    runTool(tools.collateral, ["--store", store, "import", otherCollateral]);
    const imported = await call(service, "/v1/verify", verifyJson({ quote: otherQuote.toString("base64"), checkDate: CHECK_DATE }));
    expect.equal("the units imported while running are used by the next request", [imported.status, imported.json?.accepted], [200, true]);
    report("a store updated while the service runs is read by the next request", expect);
  }

  {
    // SIGTERM while requests are being received: each one begun gets its answer, then exit 0.
    const expect = new Expectations();
    const body = JSON.stringify(good);
    const head = `POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n`;
    const sockets = Array.from({ length: 20 }, () => connect(service.port, "127.0.0.1"));
    const answers = sockets.map((socket) => new Promise((resolve) => {
      let received = "";
      socket.on("data", (data) => (received += data));
      socket.on("error", () => {});
      socket.on("close", () => resolve(received));
    }));
    await Promise.all(sockets.map((socket) => new Promise((resolve) => socket.on("connect", resolve))));
    sockets.forEach((socket) => socket.write(head + body.slice(0, 50)));
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const stopping = service.stop();
    await new Promise((resolve) => setTimeout(resolve, 100));
    sockets.forEach((socket) => socket.write(body.slice(50)));
    const received = await Promise.all(answers);
    expect.equal("every begun request answered 200", received.map((text) => /^HTTP\/1\.1 (\d+)/.exec(text)?.[1]), Array(20).fill("200"));
    const status = await stopping;
    expect.equal("exit status after SIGTERM", status.code, 0);
    for (const line of service.stderr.split("\n").filter((text) => text.startsWith("{"))) {
      const entry = JSON.parse(line);
      if (entry.endpoint) {
        expect.that(`log line fields: ${line}`, ["time", "endpoint", "status", "durationMs"].every((name) => name in entry));
      }
    }
    expect.that("the log never holds the quote", !service.stderr.includes(good.quote.slice(0, 40)));
    report("SIGTERM answers every request begun, exits 0, and the log has one line per request", expect);
  }

  {
    // A store folder that is not there, or is a file, stops the service at start, naming it; one
    // that goes away while it runs makes it not ready, and a quote to verify is 503 naming the
    // store rather than 422 for collateral the store lacks.
    const expect = new Expectations();
    const notAFolder = scratch.file("store-file", "");
    for (const row of [
      { name: "no store there", store: join(scratch.path, "absent-store") },
      { name: "a file for the store", store: notAFolder },
    ]) {
      const refused = spawnSync(tools.verifyd, ["--store", row.store, "--listen", "127.0.0.1:0"], { encoding: "utf8", timeout: STARTUP_MS });
      expect.equal(`${row.name} at start: exit status and message (${refused.stderr.trim()})`,
        [refused.status, refused.stderr.includes(`"event":"error","message":"--store ${row.store}: no store there`)], [1, true]);
    }
    for (const row of [
      { name: "the store removed", store: join(scratch.path, "removed-store"), remove: (path) => rmSync(path, { recursive: true }) },
      { name: "the store replaced by a file", store: join(scratch.path, "replaced-store"),
        remove: (path) => { rmSync(path, { recursive: true }); writeFileSync(path, ""); } },
    ]) {
      mkdirSync(row.store);
      const storeless = await Service.start(["--store", row.store]);
      row.remove(row.store);
      expect.equal(`${row.name}: /readyz`, (await call(storeless, "/readyz")).status, 503);
      const answer = await call(storeless, "/v1/verify", verifyJson({ quote: quote.toString("base64"), checkDate: CHECK_DATE }));
      expect.equal(`${row.name}: /v1/verify`, answer.status, 503);
      expect.that(`${row.name}: the error names the store: ${answer.text}`, answer.json?.error?.includes(`no store at ${row.store}`));
      expect.equal(`${row.name}: exit status`, (await storeless.stop()).code, 0);
    }
    report("a missing store: exit 1 at start, 503 for /readyz and /v1/verify once gone", expect);
  }

  {
    // How much the log tells: one line per request by default, only the 5xx with --quiet, the
    // settings first with --verbose. The same few requests go to a service started each way.
    // Each service's store is removed once it has started, so that /readyz answers 503.
    const missingStore = join(scratch.path, "gone-store");
    const requestLines = (entries) => entries.filter((entry) => entry.endpoint).map((entry) => `${entry.endpoint} ${entry.status}`);
    const expect = new Expectations();
    for (const row of [
      { name: "default", flags: [], lines: ["/healthz 200", "other 404", "/readyz 503"] },
      { name: "--quiet", flags: ["--quiet"], lines: ["/readyz 503"] },
      { name: "-q", flags: ["-q"], lines: ["/readyz 503"] },
      { name: "--verbose", flags: ["--verbose"], lines: ["/healthz 200", "other 404", "/readyz 503"], settings: true },
    ]) {
      mkdirSync(missingStore);
      const logged = await Service.start(["--store", missingStore, "--signing-key", keyFile, "--max-in-flight", "5", ...row.flags]);
      rmSync(missingStore, { recursive: true });
      for (const path of ["/healthz", "/v1/other", "/readyz"]) {
        await call(logged, path);
      }
      expect.equal(`${row.name}: exit status`, (await logged.stop()).code, 0);
      const entries = logged.logEntries();
      expect.equal(`${row.name}: request lines`, requestLines(entries), row.lines);
      const settings = entries.filter((entry) => entry.event === "settings");
      expect.equal(`${row.name}: settings lines`, settings.length, row.settings ? 1 : 0);
      if (row.settings) {
        expect.equal("settings", [settings[0].listen, settings[0].store, settings[0].threads, settings[0].maxInFlight, settings[0].signedResults],
          ["127.0.0.1:0", missingStore, 4, 5, true]);
        expect.that("the settings name the image", typeof settings[0].enclave === "string" && settings[0].enclave.length > 0);
        expect.that("the settings come before the listening line", logged.stderr.indexOf("\"settings\"") < logged.stderr.indexOf("\"listening\""));
        expect.that("no key in the log", !logged.stderr.includes(keyFile) && !logged.stderr.includes("PRIVATE KEY"));
      }
    }
    const failed = spawnSync(tools.verifyd, ["--quiet", "--store", store, "--listen", "127.0.0.1:0", "--enclave", join(scratch.path, "none.so")],
      { encoding: "utf8", timeout: STARTUP_MS });
    expect.equal("--quiet still tells a failure to start", [failed.status, failed.stderr.includes("none.so")], [1, true]);
    report("the log: a line per request, only the 5xx with --quiet, the settings with --verbose", expect);
  }

  {
    // ZUV_STORE, ZUV_ENCLAVE and ZUV_POLICY stand for the options not given; the options win.
    const refusing = scratch.file("refusing-policy.json", JSON.stringify({ version: 1, mrEnclave: ["11".repeat(32)] }));
    const permissive = scratch.file("permissive-policy.json", JSON.stringify({ version: 1 }));
    const missingImage = join(scratch.path, "none.so");
    const expect = new Expectations();
    for (const row of [
      { name: "from the variables", args: [], env: { ZUV_STORE: store, ZUV_POLICY: refusing }, decision: "NOT_ACCEPTED" },
      { name: "the options win", args: ["--store", store, "--policy", permissive, "--enclave", tools.enclave],
        env: { ZUV_STORE: join(scratch.path, "no-store"), ZUV_POLICY: refusing, ZUV_ENCLAVE: missingImage }, decision: "ACCEPTED" },
    ]) {
      const served = await Service.start(["--verbose", ...row.args], row.env);
      const answer = await call(served, "/v1/verify", verifyJson({ quote: otherQuote.toString("base64"), checkDate: CHECK_DATE }));
      expect.equal(`${row.name}: status and decision`, [answer.status, answer.json?.decisionClass], [200, row.decision]);
      const settings = served.logEntries().find((entry) => entry.event === "settings");
      expect.equal(`${row.name}: the store in use`, settings?.store, store);
      expect.equal(`${row.name}: the exit status`, (await served.stop()).code, 0);
    }
    const noImage = spawnSync(tools.verifyd, ["--store", store, "--listen", "127.0.0.1:0"],
      { encoding: "utf8", timeout: STARTUP_MS, env: { ...process.env, ZUV_ENCLAVE: missingImage } });
    expect.equal("ZUV_ENCLAVE naming no image", [noImage.status, noImage.stderr.includes(`--enclave ${missingImage}`)], [1, true]);
    report("ZUV_STORE, ZUV_ENCLAVE and ZUV_POLICY stand for the options not given, which win", expect);
  }

  {
    // A quote the enclave does not verify gets the same diagnosis from the service as from
    // zuv-verify --store: the store's units are named, never the store's folder, and the quote is
    // the request's. One set with its PCK revoked, and the sample's store with its TCB information
    // damaged on disk after the store checked it (the last digit of its signature changed).
    const rows = [
      { name: "a revoked PCK", testpki: ["--revoke", "pck"], items: ["pckCertificateChain", "quote"] },
      {
        name: "a store unit damaged on disk", testpki: [], items: ["tcbInfo"], file: "tcb_info.json of the store unit tcb-info/00906EA10000",
        damage: (caseStore) => {
          const file = join(caseStore, "tcb-info/00906EA10000/tcb_info.json");
          const text = readFileSync(file, "utf8");
          const at = text.lastIndexOf("\"}") - 1;
          writeFileSync(file, text.slice(0, at) + (text[at] === "0" ? "1" : "0") + text.slice(at + 1));
        },
      },
    ];
    const expect = new Expectations();
    for (const row of rows) {
      const caseScratch = new Scratch();
      try {
        const [quotePath, collateralFolder] = quoteAndCollateral(tools, caseScratch, row.testpki);
        const caseStore = join(caseScratch.path, "store");
        runTool(tools.collateral, ["--store", caseStore, "import", collateralFolder]);
        row.damage?.(caseStore);
        const cli = spawnSync(tools.verify, ["verify", quotePath, "--store", caseStore, "--date", CHECK_DATE, "--json"], { encoding: "utf8", timeout: PROGRAM_MS });
        const fromCli = JSON.parse(cli.stdout).diagnosis;
        const caseService = await Service.start(["--store", caseStore]);
        const answer = await call(caseService, "/v1/verify", verifyJson({ quote: readFileSync(quotePath).toString("base64"), checkDate: CHECK_DATE }));
        await caseService.stop();
        expect.equal(`${row.name}: zuv-verify's notes`, fromCli.map((note) => note.item), row.items);
        const expected = fromCli.map((note) => ({ ...note, file: note.file.replace(quotePath, "the request's quote") }));
        expect.equal(`${row.name}: the service's notes are zuv-verify's`, answer.json?.diagnosis, expected);
        if (row.file) {
          expect.equal(`${row.name}: names the store unit`, answer.json?.diagnosis?.[0]?.file, row.file);
        }
        expect.that(`${row.name}: the answer shows no path of the service's machine`, !answer.text.includes(caseScratch.path));
      } finally {
        caseScratch.remove();
      }
    }
    report("the service's diagnosis is zuv-verify's for the same quote and store, naming store units only", expect);
  }

  {
    // HTTPS with a certificate made for the test.
    const cert = join(scratch.path, "tls.pem");
    const tlsKey = join(scratch.path, "tls.key");
    runTool("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=127.0.0.1",
      "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout", tlsKey, "-out", cert]);
    const secure = await Service.start(["--store", store, "--tls-cert", cert, "--tls-key", tlsKey]);
    const expect = new Expectations();
    const answer = curl(["--cacert", cert, "-H", "Content-Type: application/octet-stream", "--data-binary", `@${join(tools.sample, "quote.bin")}`, secure.url + "/v1/verify"]);
    expect.equal(`HTTPS verify (${answer.stderr})`, answer.status, 200);
    expect.that("HTTPS result matches the schema", answer.status === 200 && validate(JSON.parse(answer.body)));
    expect.equal("exit status", (await secure.stop()).code, 0);
    report("HTTPS through --tls-cert and --tls-key", expect);
  }

  {
    // Every answer above, from fetch, curl and raw sockets alike, against docs/openapi.yaml.
    const expect = new Expectations();
    expect.that(`only ${answersChecked} answers were checked`, answersChecked >= 100);
    expect.problems.push(...undocumented);
    report(`every answer (${answersChecked}) has a status, media type, body and headers the API document describes`, expect);
  }
} catch (error) {
  problems.push(error.stack);
  console.log(`FAILED: ${error.stack}`);
} finally {
  scratch.remove();
}
console.log(`${passed} passed, ${problems.length} failed`);
process.exit(problems.length === 0 && passed > 0 ? 0 : 1);
