// What an operator reads of zuv-verifyd: /metrics after a known set of requests, checked with
// Prometheus's own promtool and value by value, and the log, each line of it JSON, each request's
// line with its id, client, platform, decision, reasons and policy. The service runs on a free port
// of 127.0.0.1, started and stopped here.
import { spawnSync } from "node:child_process";
import { parseArgs } from "node:util";
import { Scratch, bound, sleep } from "./tools.mjs";
import { REQUEST_MS, SESSION_TYPE, makeFixture, runChecks, sessionClient, startService } from "./session-tools.mjs";

// This check reads the metrics and the log; the service, session and key checks hold the answers
// against the API document.
const { call, newSession, answer } = sessionClient({ check() {} });

const { values: tools } = parseArgs({
  options: Object.fromEntries(["verifyd", "collateral", "sample", "bound-set", "promtool"].map((n) => [n, { type: "string" }])),
});
for (const name of ["verifyd", "collateral", "sample", "bound-set"]) {
  if (!tools[name]) {
    console.error("usage: node metrics-logs.mjs --verifyd P --collateral P --sample DIR --bound-set P [--promtool P]");
    process.exit(2);
  }
}
const promtool = tools.promtool ?? "promtool";
if (spawnSync(promtool, ["--version"], { encoding: "utf8" }).error) {
  console.log(`skipped: no ${promtool} (Debian's prometheus package)`);
  process.exit(77);
}
const LIFETIME_S = 5;

// The samples of an exposition text: "name{labels}" to its value.
function samples(text) {
  const found = new Map();
  for (const line of text.split("\n")) {
    const sample = /^([a-z_]+(?:\{[^}]*\})?) (\S+)$/.exec(line);
    if (sample) {
      found.set(sample[1], Number(sample[2]));
    }
  }
  return found;
}

const verifyRaw = (base, quote, headers = {}) =>
  call(base, "/v1/verify", { method: "POST", headers: { "content-type": "application/octet-stream", ...headers }, body: quote });
const verifyJson = (base, body, headers = {}) =>
  call(base, "/v1/verify", { method: "POST", headers: { "content-type": "application/json", ...headers }, body: JSON.stringify(body) });

// The log's lines, each parsed; a line that is not JSON is kept as { unparsed: text }.
function logLines(text) {
  return text.split("\n").filter((line) => line !== "").map((line) => {
    try {
      return JSON.parse(line);
    } catch {
      return { unparsed: line };
    }
  });
}

const scratch = new Scratch();
let service;
let code = 1;
try {
  const f = makeFixture(tools, scratch.path);
  service = await startService(tools.verifyd, ["--store", f.store, "--signing-key", f.keyFile, "--policy-dir", f.policies,
    "--session-lifetime", String(LIFETIME_S)]);
  const base = service.url;

  code = await runChecks([
    {
      name: "/metrics after known requests passes promtool check metrics and counts each of them",
      check: async (e) => {
        // 2 accepted, 1 refused by a named policy, 1 untrustworthy (the sample's quote against
        // the attester's PCK CRL), 3 /healthz; 3 sessions: one answered, one ended, one left to expire.
        await verifyRaw(base, f.boundQuote);
        await verifyJson(base, { quote: f.boundQuote.toString("base64"), policyId: "open" });
        const refused = await verifyJson(base, { quote: f.boundQuote.toString("base64"), policyId: "other-enclave" });
        e.equal("the named policy refuses", refused.json?.decisionClass, "NOT_ACCEPTED");
        const untrustworthy = await verifyRaw(base, f.sampleQuote);
        e.equal("the sample's quote", untrustworthy.json?.decisionClass, "UNTRUSTWORTHY");
        const untrustworthyReason = untrustworthy.json?.reasons?.[0]?.code;
        for (let i = 0; i < 3; i += 1) {
          await call(base, "/healthz");
        }
        const sessions = [];
        for (let i = 0; i < 3; i += 1) {
          sessions.push((await newSession(base, `?nonce=${f.nonce.toString("base64url")}`)).headers.get("location"));
        }
        e.equal("the answered session", (await answer(base, sessions[0], f.boundQuote)).status, 200);
        await call(base, sessions[1], { method: "DELETE", headers: { accept: SESSION_TYPE } });
        await sleep((LIFETIME_S + 1) * 1000);

        const before = Date.now() / 1000;
        const scraped = await call(base, "/metrics");
        const after = Date.now() / 1000;
        const text = scraped.text;
        const checked = spawnSync(promtool, ["check", "metrics"], { input: text, encoding: "utf8", timeout: REQUEST_MS });
        e.equal(`promtool check metrics: ${checked.stdout}${checked.stderr}`, checked.status, 0);

        const values = samples(text);
        const expected = {
          'zuv_verifyd_decisions_total{decision="accepted",reason="none"}': 2 + 1,
          'zuv_verifyd_decisions_total{decision="refused",reason="MRENCLAVE_MISMATCH"}': 1,
          [`zuv_verifyd_decisions_total{decision="untrustworthy",reason="${untrustworthyReason}"}`]: 1,
          "zuv_verifyd_sessions_made_total": 3,
          "zuv_verifyd_sessions_completed_total": 1,
          "zuv_verifyd_sessions_expired_total": 1,
          'zuv_verifyd_request_duration_seconds_count{endpoint="/healthz"}': 3,
          'zuv_verifyd_request_duration_seconds_bucket{endpoint="/healthz",le="+Inf"}': 3,
          'zuv_verifyd_request_duration_seconds_count{endpoint="/v1/verify"}': 4,
          'zuv_verifyd_request_duration_seconds_count{endpoint="/challenge-response/v1/newSession"}': 3,
          'zuv_verifyd_collateral_fetches_total{outcome="fetched"}': 0,
          'zuv_verifyd_collateral_fetches_total{outcome="not_found"}': 0,
          'zuv_verifyd_collateral_fetches_total{outcome="failed"}': 0,
          'zuv_verifyd_collateral_fetches_total{outcome="refused"}': 0,
        };
        for (const [name, value] of Object.entries(expected)) {
          e.equal(name, values.get(name), value);
        }
        const decisionLabels = [...values.keys()].filter((name) => name.startsWith("zuv_verifyd_decisions_total"));
        e.that(`every decision label is a class and a reason code: ${decisionLabels}`,
          decisionLabels.every((name) => /\{decision="(accepted|refused|untrustworthy)",reason="(none|[A-Z_]+)"\}$/.test(name)));
        e.that("no collateral age", !text.includes("zuv_verifyd_collateral_age_seconds"));

        // Each unit the verifications used, against its next update as zuv-collateral lists it.
        const listed = JSON.parse(spawnSync(tools.collateral, ["--store", f.store, "list", "--format", "json"], { encoding: "utf8" }).stdout);
        const units = [...values.keys()].filter((name) => name.startsWith("zuv_verifyd_collateral_next_update_seconds"));
        e.equal("the units in use", units.map((name) => /unit="([^"]+)"/.exec(name)[1]).sort(),
          ["pck-crl/platform", "qe-identity", "root-ca-crl", "tcb-info/00906EA10000", "tcb-info/00906EA30000"]);
        for (const unit of listed.units) {
          const shown = values.get(`zuv_verifyd_collateral_next_update_seconds{unit="${unit.unit}"}`);
          const due = Date.parse(unit.nextUpdate) / 1000;
          e.that(`${unit.unit}: ${shown} s until ${unit.nextUpdate}`, shown >= Math.floor(due - after) - 1 && shown <= Math.ceil(due - before) + 1);
        }
      },
    },
    {
      name: "X-Request-Id: a short printable one is taken, any other is replaced by 128 random bits and named in the log",
      check: async (e) => {
        const rows = [
          { name: "none", header: undefined, taken: false },
          { name: "a UUID", header: "5b0f3c1e-8d2a-4f7e-9a61-2c4d8e0b7f13", taken: true },
          { name: "the allowed punctuation", header: "trace:a/b+c=d_e.f-1", taken: true },
          { name: "128 characters", header: "a".repeat(128), taken: true },
          { name: "129 characters", header: "a".repeat(129), taken: false, refused: /longer than 128 characters \(129\)/ },
          { name: "a space", header: "two words", taken: false, refused: /a character other than/ },
          { name: "a quote mark", header: 'a"b', taken: false, refused: /a character other than/ },
          { name: "empty", header: "", taken: false, refused: /empty/ },
        ];
        for (const row of rows) {
          const headers = row.header === undefined ? {} : { "x-request-id": row.header };
          const answered = await verifyRaw(base, f.boundQuote, headers);
          const id = answered.headers.get("x-request-id");
          if (row.taken) {
            e.equal(`${row.name}: the header answered`, id, row.header);
          } else {
            e.that(`${row.name}: a made id (${id})`, /^[0-9a-f]{32}$/.test(id ?? ""));
          }
          e.equal(`${row.name}: the result's requestId`, answered.json?.requestId, id);
          const line = logLines(service.stderr()).find((entry) => entry.requestId === id);
          e.that(`${row.name}: its log line`, line !== undefined);
          if (row.refused) {
            e.that(`${row.name}: the log says why (${line?.requestIdRefused})`, row.refused.test(line?.requestIdRefused ?? ""));
          } else {
            e.equal(`${row.name}: nothing refused`, line?.requestIdRefused, undefined);
          }
        }
        // An answer that is no result still carries the id: a 404, and a 405.
        for (const [path, init] of [["/v1/nothing", {}], ["/v1/verify", { method: "GET" }]]) {
          const other = await call(base, path, { ...init, headers: { "x-request-id": "other-answer" } });
          e.equal(`${path} ${other.status}: the header`, other.headers.get("x-request-id"), "other-answer");
        }
      },
    },
    {
      name: "every line of standard error is JSON, and a request's line names its client, platform, decision, reasons and policy",
      check: async (e) => {
        await verifyJson(base, { quote: f.boundQuote.toString("base64"), policyId: "other-enclave" }, { "x-request-id": "audit-refused" });
        await verifyRaw(base, f.boundQuote, { "x-request-id": "audit-accepted" });
        await call(base, "/healthz", { headers: { "x-request-id": "audit-health" } });
        const lines = logLines(service.stderr());
        e.equal("lines that are not JSON", lines.filter((line) => line.unparsed !== undefined), []);
        e.equal("the listening line", lines.filter((line) => line.event === "listening").map((line) => line.url), [base]);
        const byId = (id) => lines.find((line) => line.requestId === id) ?? {};
        const refused = byId("audit-refused");
        e.equal("the refused request", [refused.fmspc, refused.caType, refused.decision, refused.reasons, refused.policyId],
          ["00906EA30000", "platform", "NOT_ACCEPTED", ["MRENCLAVE_MISMATCH"], "other-enclave"]);
        const accepted = byId("audit-accepted");
        e.equal("the accepted request", [accepted.fmspc, accepted.decision, accepted.reasons, accepted.policyId],
          ["00906EA30000", "ACCEPTED", [], null]);
        for (const line of [refused, accepted, byId("audit-health")]) {
          e.that(`the client of ${line.requestId}: ${line.client}`, /^127\.0\.0\.1:\d+$/.test(line.client ?? ""));
        }
        const health = byId("audit-health");
        e.that("no decision for /healthz", !("decision" in health) && !("fmspc" in health));
      },
    },
  ]);
} finally {
  service?.stop();
  scratch.remove();
}
process.exit(code);
