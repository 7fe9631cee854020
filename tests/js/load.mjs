// A bounded load run of zuv-verifyd with autocannon: a fleet's quotes verified at 1 connection and
// at enough connections to keep every core busy; prints one summary line. Not part of the suite's
// assertions: the figures go into docs/performance.md.
import { spawn, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { cpus } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Scratch, importOrSkip } from "./tools.mjs";

const autocannon = (await importOrSkip("autocannon")).default;

const { values } = parseArgs({
  options: {
    verifyd: { type: "string" },
    testpki: { type: "string" },
    sample: { type: "string" },
    seconds: { type: "string", default: "10" },
    platforms: { type: "string", default: "16" },
    threads: { type: "string", default: String(cpus().length) },
  },
});
const seconds = Number(values.seconds);
const WORKERS = 4;
const threads = Number(values.threads);

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

// JSON bodies (strings pass to the worker threads; buffers do not).
function asRequests(quotes) {
  return quotes.map((quote) => ({ method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ quote: quote.toString("base64") }) }));
}

// Several connections are driven from worker threads, so that the generator is not the bottleneck.
async function run(url, quotes, connections, duration) {
  const result = await autocannon({
    url: url + "/v1/verify",
    connections,
    workers: connections > 1 ? WORKERS : undefined,
    duration,
    requests: asRequests(quotes),
  });
  return result;
}

const scratch = new Scratch();
let child;
try {
  const fleet = join(scratch.path, "fleet");
  const made = spawnSync(values.testpki, ["--fleet", values.platforms, "--out", fleet, "--root-ca", join(values.sample, "trusted_root_ca.pem"),
    "--root-key", join(values.sample, "keys/root_ca.key.pem")], { encoding: "utf8" });
  if (made.status !== 0) {
    throw new Error(made.stderr);
  }
  const quotes = Array.from({ length: Number(values.platforms) }, (_, i) => readFileSync(join(fleet, `platform-${i + 1}`, "quote.bin")));
  child = spawn(values.verifyd, ["--store", join(fleet, "service"), "--listen", "127.0.0.1:0", "--threads", String(threads),
    "--max-in-flight", "4096", "--max-connections", "4096"], { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(stderr)), 10_000);
    child.stderr.on("data", (chunk) => {
      stderr = (stderr + chunk).slice(-4096);
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(stderr);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
  });
  child.stderr.resume();
  const warmUp = await run(url, quotes, threads * 4, 2);
  const rssStart = residentKiB(child.pid);
  const single = await run(url, quotes, 1, seconds);
  const saturated = await run(url, quotes, threads * 4, seconds);
  // At 80 % of the peak rate, for the tail latency against one request alone.
  const paced = await autocannon({
    url: url + "/v1/verify",
    connections: threads * 4,
    duration: seconds,
    workers: WORKERS,
    overallRate: Math.max(1, Math.round(saturated.requests.average * 0.8)),
    requests: asRequests(quotes),
  });
  const rssEnd = residentKiB(child.pid);
  const errors = paced.errors + paced.non2xx + warmUp.errors + warmUp.non2xx + single.errors + single.non2xx + saturated.errors + saturated.non2xx;
  const requests = warmUp.requests.total + single.requests.total + saturated.requests.total + paced.requests.total;
  console.log(`load: threads=${threads} 1 connection: ${Math.round(single.requests.average)} req/s p50 ${single.latency.p50} ms p99 ${single.latency.p99} ms; ` +
    `${threads * 4} connections: ${Math.round(saturated.requests.average)} req/s p50 ${saturated.latency.p50} ms p99 ${saturated.latency.p99} ms; ` +
    `at 80 %: ${Math.round(paced.requests.average)} req/s p99 ${paced.latency.p99} ms (${(paced.latency.p99 / single.latency.mean).toFixed(1)} x one request's mean); errors ${errors}; rss ${rssStart} KiB after ${warmUp.requests.total} requests, ${rssEnd} KiB after ${requests}`);
  process.exitCode = errors === 0 ? 0 : 1;
} finally {
  child?.kill("SIGTERM");
  scratch.remove();
}
