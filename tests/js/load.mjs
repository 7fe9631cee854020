// A bounded load run of zuv-verifyd: a fleet's quotes verified at 1 connection, at enough
// connections to keep every service thread busy, and at a fixed rate of 80 % of that peak; the
// service's resident memory after a first and a last count of requests; one summary line. Exits 1
// on any error response, never on a figure: the figures go into docs/performance.md.
//
// Generators: h2load (Debian's nghttp2-client, C, per-request log in microseconds) for the single
// connection, the peak and the fixed rate; autocannon (npm, closed loop) for the memory counts. autocannon's rate limit lets each connection send back to back until its quota for
// the second is spent, a burst at saturation rather than a fixed rate, and its four workers made at
// most about 7 500 requests per second here, fewer than 15 service threads answer.
import { spawn, spawnSync } from "node:child_process";
import { generateKeyPairSync } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Scratch, bound, importOrSkip } from "./tools.mjs";

const autocannon = (await importOrSkip("autocannon")).default;

const { values } = parseArgs({
  options: {
    verifyd: { type: "string" },
    testpki: { type: "string" }, // zuv-testpki, which makes the fleet
    sample: { type: "string" },
    platforms: { type: "string", default: "16" },
    seconds: { type: "string", default: "10" },
    threads: { type: "string", default: "2" }, // the bench's threads and the service's cores: workers and connections follow
    "service-workers": { type: "string" }, // the service's workers; default as many as threads
    "io-threads": { type: "string" }, // the service's I/O threads; default one for every eight workers
    accept: { type: "string", default: "json" }, // the answers asked for: json (result JSON) or ear (signed, ES256)
    "service-cpus": { type: "string" }, // taskset list for the service and the bench, e.g. 0-7
    "generator-cpus": { type: "string", default: "shared" }, // where the caller pinned this process, for the summary
    workers: { type: "string", default: "4" }, // generator threads (the fixed-rate phase runs one per connection)
    "peak-connections": { type: "string", default: "4" }, // connections per thread for the peak
    bench: { type: "string" }, // zuv_bench: the in-process figure at the same thread count
    h2load: { type: "string", default: "h2load" },
    "first-count": { type: "string", default: "10000" },
    "last-count": { type: "string", default: "200000" },
  },
});
if (spawnSync(values.h2load, ["--version"]).error) {
  console.log("skipped: h2load is not installed (scripts/setup.sh installs nghttp2-client)");
  process.exit(77);
}
const seconds = Number(values.seconds);
const threads = Number(values.threads);
const workers = Number(values.workers);
const connections = threads * 4;
const peakConnections = threads * Number(values["peak-connections"]);
const serviceWorkers = values["service-workers"] ? Number(values["service-workers"]) : threads;
const ioThreads = values["io-threads"] ? Number(values["io-threads"]) : Math.ceil(threads / 8);
if (!["json", "ear"].includes(values.accept)) {
  throw new Error(`--accept is json or ear, not ${values.accept}`);
}
const acceptType = values.accept === "ear" ? "application/eat+jwt" : "application/json";
const pinned = (program, args) => (values["service-cpus"] ? ["taskset", ["-c", values["service-cpus"], program, ...args]] : [program, args]);

function residentKiB(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
}

// Processor seconds the process has used in user space and in the kernel, from /proc: the
// service's busy cores.
function processorSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return { user: Number(fields[11]) / 100, system: Number(fields[12]) / 100 }; // utime, stime in clock ticks of 1/100 s
}

// Verify requests the service has answered, from its own counter.
async function served(url) {
  const text = await (await fetch(url + "/metrics")).text();
  return [...text.matchAll(/^zuv_verifyd_requests_total\{endpoint="\/v1\/verify",code="\d+"\} (\d+)$/gm)].reduce((sum, found) => sum + Number(found[1]), 0);
}

const jsonBody = (quote) => JSON.stringify({ quote: quote.toString("base64") });

// Closed loop over every quote in turn; strings pass to the worker threads, buffers do not.
async function closedLoop(url, quotes, limit) {
  const result = await autocannon({
    url: url + "/v1/verify",
    connections,
    workers,
    ...limit,
    requests: quotes.map((quote) => ({ method: "POST", headers: { "content-type": "application/json", accept: acceptType }, body: jsonBody(quote) })),
  });
  return { rate: result.requests.average, total: result.requests.total, errors: result.errors + result.non2xx + result.timeouts };
}

function finished(process) {
  let stdout = "";
  let stderr = "";
  process.stdout.on("data", (chunk) => (stdout += chunk));
  process.stderr.on("data", (chunk) => (stderr += chunk));
  return new Promise((resolve) => process.on("close", (status) => resolve({ status, stdout, stderr })));
}

// h2load over HTTP/1.1 with one body; `rate` requests per second in all (open loop) or none (closed).
// At a fixed rate each connection has a thread of its own: h2load paces the connections of one
// thread on one timer, so that they all send at the same moments, a burst of requests every
// period instead of requests spread over it. Also gives the generator's own busy cores (its processor time, from the shell's `times`, over
// the wall time), to show whether the generator or the service set the rate.
async function h2load(url, bodyFile, clients, rate, scratch) {
  const log = join(scratch.path, `h2load-${clients}-${rate}.log`);
  const args = ["--h1", "-c", String(clients), "-t", String(rate ? clients : Math.min(workers, clients)), "-D", String(seconds), "--warm-up-time", "1",
    "-d", bodyFile, "-H", "content-type: application/json", "-H", `accept: ${acceptType}`, "--log-file", log, url + "/v1/verify"];
  if (rate) {
    args.push("--rps", String(Math.max(1, Math.round(rate / clients))));
  }
  // Asynchronously: the service's log lines must keep flowing into this process meanwhile.
  const started = performance.now();
  const ran = await finished(spawn("bash", ["-c", 'h2load=$1; shift; "$h2load" "$@"; status=$?; times >&2; exit $status', "h2load", values.h2load, ...args],
    { stdio: ["ignore", "pipe", "pipe"], timeout: (seconds * 1000 + bound(30_000)) }));
  const wall = (performance.now() - started) / 1000;
  if (ran.status !== 0) {
    throw new Error(`h2load: ${ran.stderr || ran.stdout}`);
  }
  // `times` prints the shell's user and system time, then its children's: "0m1.250s 0m0.310s".
  const childTimes = [...ran.stderr.matchAll(/(\d+)m([\d.]+)s (\d+)m([\d.]+)s/g)].at(-1);
  const generatorSeconds = childTimes ? Number(childTimes[1]) * 60 + Number(childTimes[2]) + Number(childTimes[3]) * 60 + Number(childTimes[4]) : NaN;
  const rows = readFileSync(log, "utf8").trim().split("\n").map((line) => line.split("\t").map(Number));
  const micros = rows.map((row) => row[2]).sort((a, b) => a - b);
  const at = (share) => micros[Math.min(micros.length - 1, Math.floor(share * micros.length))] / 1000;
  const counts = /(\d+) failed, (\d+) errored, (\d+) timeout/.exec(ran.stdout);
  if (!counts || rows.length === 0) {
    throw new Error(`h2load answered no requests: ${ran.stdout}`);
  }
  return {
    rate: rows.length / seconds,
    mean: micros.reduce((sum, value) => sum + value, 0) / micros.length / 1000,
    p50: at(0.5),
    p99: at(0.99),
    generatorCores: generatorSeconds / wall,
    // Responses other than 2xx, then requests that got no response (connection errors, timeouts).
    errors: rows.filter((row) => row[1] < 200 || row[1] >= 300).length + Number(counts[2]) + Number(counts[3]),
  };
}

// The bench's verify calls per second at 1 and at `threads` threads, pinned as the service is, and
// the service's whole work for a request in process (appraisal and result JSON or signed EAR,
// RequestThreads/*) at `threads` threads: what is left to HTTP and the kernel is the difference.
function inProcess() {
  if (!values.bench) {
    return null;
  }
  const request = values.accept === "ear" ? "Ear" : "Json";
  const [program, args] = pinned(values.bench, [
    `--benchmark_filter=(EnclaveVerifyThreads/DatePerSecond|RequestThreads/${request})/real_time/threads:(1|${threads})$`, "--benchmark_min_time=2"]);
  const ran = spawnSync(program, args, { encoding: "utf8", timeout: 120_000 });
  const rates = {};
  for (const found of ran.stdout.matchAll(/^(\S+)\/real_time\/threads:(\d+)\s.*?([\d.]+)(k?)\/s/gm)) {
    rates[`${found[1]}:${found[2]}`] = Number(found[3]) * (found[4] === "k" ? 1000 : 1);
  }
  const verify = (count) => rates[`EnclaveVerifyThreads/DatePerSecond:${count}`];
  if (!verify(threads)) {
    throw new Error(`the bench has no run at ${threads} threads (it runs 1, 2, 4 and all the cores it may use): ${ran.stdout}${ran.stderr}`);
  }
  return { single: verify(1), threads: verify(threads), request: rates[`RequestThreads/${request}:${threads}`] };
}

const scratch = new Scratch();
let child;
try {
  // A fleet under the sample's root, so that the build's enclave verifies every quote, served from
  // the fleet's own collateral tree as the store: one unit per FMSPC. h2load sends one body, so its
  // phases repeat the first platform's quote; autocannon's phases go round the whole fleet.
  const fleet = join(scratch.path, "fleet");
  const made = spawnSync(values.testpki, ["--fleet", values.platforms, "--out", fleet, "--root-ca", join(values.sample, "trusted_root_ca.pem"),
    "--root-key", join(values.sample, "keys/root_ca.key.pem")], { encoding: "utf8" });
  if (made.status !== 0) {
    throw new Error(`${values.testpki} --fleet: ${made.error?.message ?? made.stderr}`);
  }
  const store = join(fleet, "service");
  const quotes = Array.from({ length: Number(values.platforms) }, (_, i) => readFileSync(join(fleet, `platform-${i + 1}`, "quote.bin")));
  const bodyFile = scratch.file("body.json", jsonBody(quotes[0]));
  const signing = [];
  if (values.accept === "ear") {
    const { privateKey } = generateKeyPairSync("ec", { namedCurve: "P-256" });
    signing.push("--signing-key", scratch.file("signing.pem", privateKey.export({ type: "pkcs8", format: "pem" })));
  }
  const [program, args] = pinned(values.verifyd, ["--store", store, "--listen", "127.0.0.1:0",
    "--threads", String(ioThreads), "--workers", String(serviceWorkers), "--max-in-flight", "4096", "--max-connections", "4096", ...signing]);
  child = spawn(program, args, { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(stderr)), bound(10_000));
    child.stderr.on("data", (chunk) => {
      stderr = (stderr + chunk).slice(-4096);
      const found = /"url":"(http:\/\/127\.0\.0\.1:\d+)"/.exec(stderr);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
  });
  child.stderr.resume();
  for (const [index, quote] of quotes.entries()) {
    const probe = await (await fetch(url + "/v1/verify", { method: "POST", headers: { "content-type": "application/json" }, body: jsonBody(quote) })).json();
    if (values.accept === "ear") {
      const answer = await fetch(url + "/v1/verify", { method: "POST", headers: { "content-type": "application/json", accept: acceptType }, body: jsonBody(quote) });
      if (answer.status !== 200 || answer.headers.get("content-type") !== acceptType) {
        throw new Error(`platform-${index + 1}'s quote got no signed result: ${answer.status} ${await answer.text()}`);
      }
    }
    if (probe.accepted !== true) {
      throw new Error(`platform-${index + 1}'s quote is not accepted, so the run would not measure a verification: ${JSON.stringify(probe.reasons)}`);
    }
  }
  const firstCount = Number(values["first-count"]);
  const first = await closedLoop(url, quotes, { amount: firstCount });
  const firstServed = await served(url);
  const rssFirst = residentKiB(child.pid);
  const single = await h2load(url, bodyFile, 1, 0, scratch);
  // The bench just before the peak, on the idle service's cores: the machine's speed drifts.
  const bench = inProcess();
  const busyBefore = processorSeconds(child.pid);
  const peakStarted = performance.now();
  const peak = await h2load(url, bodyFile, peakConnections, 0, scratch);
  const busyAfter = processorSeconds(child.pid);
  const peakSeconds = (performance.now() - peakStarted) / 1000;
  const busyUser = (busyAfter.user - busyBefore.user) / peakSeconds;
  const busySystem = (busyAfter.system - busyBefore.system) / peakSeconds;
  const busyCores = busyUser + busySystem;
  const paced = await h2load(url, bodyFile, connections, peak.rate * 0.8, scratch);
  const toLast = Number(values["last-count"]) - (await served(url));
  const last = toLast > 0 ? await closedLoop(url, quotes, { amount: toLast }) : { errors: 0 };
  const lastServed = await served(url);
  const rssLast = residentKiB(child.pid);
  const errors = first.errors + single.errors + peak.errors + paced.errors + last.errors;
  const ms = (value) => value.toFixed(2);
  const versus = bench ? ` = ${(peak.rate / bench.threads).toFixed(2)} x in process (${Math.round(bench.threads)} calls/s at ${threads} threads, ${Math.round(bench.single)} at 1)` +
    (bench.request ? `, ${(peak.rate / bench.request).toFixed(2)} x the request's work in process without HTTP (${Math.round(bench.request)}/s)` : "") : "";
  console.log(`load: threads=${threads} workers=${serviceWorkers} io-threads=${ioThreads} accept ${values.accept} service cpus ${values["service-cpus"] ?? "shared"}, generator cpus ${values["generator-cpus"]} (${workers} threads); 1 connection: ${Math.round(single.rate)} req/s mean ${ms(single.mean)} p50 ${ms(single.p50)} p99 ${ms(single.p99)} ms; ` +
    `${peakConnections} connections: ${Math.round(peak.rate)} req/s${versus}, service busy ${busyCores.toFixed(1)} cores (${busySystem.toFixed(1)} in the kernel), generator busy ${peak.generatorCores.toFixed(1)} cores; ` +
    `fixed rate at 80 % over ${connections} connections: ${Math.round(paced.rate)} req/s mean ${ms(paced.mean)} p50 ${ms(paced.p50)} p99 ${ms(paced.p99)} ms = ${(paced.p99 / single.mean).toFixed(1)} x one request's mean alone, ${(paced.p99 / paced.mean).toFixed(1)} x the mean at that rate; ` +
    `rss ${rssFirst} KiB after ${firstServed} requests, ${rssLast} KiB after ${lastServed} (${(((rssLast - rssFirst) / rssFirst) * 100).toFixed(1)} %); errors ${errors}`);
  process.exitCode = errors === 0 ? 0 : 1;
} finally {
  child?.kill("SIGTERM");
  scratch.remove();
}
