// zuv-verifyd keeping its own collateral, against a collateral service that is a real HTTP server
// on 127.0.0.1 (Node's http module serving the served tree of a fleet that zuv-testpki writes),
// which counts the requests for each file:
//   - an empty store (not even its folder): every quote of the fleet accepted, each platform
//     fetched once;
//   - 200 concurrent first requests for one platform: one fetch of each unit;
//   - a platform the collateral service has nothing for: 422, and a flood of it makes one fetch;
//   - the collateral service down: 502, remembered for --negative-cache;
//   - a unit replaced in the served tree by a newer one is taken by the background refresh and
//     used by the next request; an older one put back is refused and the newer one kept.
// Every wait is bounded (stretched by ZUV_TEST_TIME_SCALE); none times the service.
import { spawn, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join, normalize, sep } from "node:path";
import { parseArgs } from "node:util";
import { Expectations, Scratch, bound, until } from "./tools.mjs";

const { values: tools } = parseArgs({
  options: { verifyd: { type: "string" }, testpki: { type: "string" }, sample: { type: "string" } },
});
if (!tools.verifyd || !tools.testpki || !tools.sample) {
  console.error("usage: node collateral-upkeep.mjs --verifyd P --testpki P --sample DIR");
  process.exit(2);
}

const STARTUP_MS = bound(10_000);
const REQUEST_MS = bound(60_000);
const STOP_MS = bound(20_000);
const REFRESH_MS = bound(30_000);
// A margin beyond every next update: each background refresh finds every unit due.
const EVERY_UNIT_DUE = String(3650 * 86400);

function testpki(args) {
  const made = spawnSync(tools.testpki, ["--root-ca", join(tools.sample, "trusted_root_ca.pem"),
    "--root-key", join(tools.sample, "keys/root_ca.key.pem"), ...args], { encoding: "utf8", timeout: REQUEST_MS });
  if (made.status !== 0) {
    throw new Error(`zuv-testpki ${args.join(" ")}: ${made.stderr}`);
  }
}

// A static server of `root` on a free port of 127.0.0.1, counting the requests for each path.
async function serveTree(root, { delayMs = 0 } = {}) {
  const counts = new Map();
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://served").pathname);
    counts.set(path, (counts.get(path) ?? 0) + 1);
    const file = normalize(join(root, path));
    setTimeout(() => {
      if (!file.startsWith(root + sep) || !existsSync(file)) {
        response.writeHead(404).end();
        return;
      }
      const body = readFileSync(file);
      response.writeHead(200, { "content-length": body.length }).end(body);
    }, delayMs);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    counts,
    // The requests for the files of a unit's folder, e.g. "tcb-info/00906EA10000".
    requestsFor: (unit) => [...counts].filter(([path]) => path.startsWith(`/${unit}/`)).reduce((sum, [, n]) => sum + n, 0),
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// A port of 127.0.0.1 that nothing listens on: bound once, then closed.
async function closedPortUrl() {
  const served = await serveTree("/nonexistent");
  await served.close();
  return served.url;
}

class Service {
  static async start(args) {
    const service = new Service();
    service.child = spawn(tools.verifyd, ["--listen", "127.0.0.1:0", "--threads", "2", ...args], { stdio: ["ignore", "ignore", "pipe"] });
    service.stderr = "";
    service.exited = new Promise((resolve) => service.child.on("exit", (code, signal) => resolve(code ?? signal)));
    service.url = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no listening line: ${service.stderr}`)), STARTUP_MS);
      service.child.stderr.on("data", (chunk) => {
        service.stderr += chunk;
        const found = /"event":"listening","url":"(http:\/\/127\.0\.0\.1:\d+)"/.exec(service.stderr);
        if (found) {
          clearTimeout(timer);
          resolve(found[1]);
        }
      });
      service.child.on("exit", () => reject(new Error(`exited before listening: ${service.stderr}`)));
    });
    return service;
  }

  events(name) {
    return this.stderr.split("\n").filter((line) => line.startsWith("{")).map((line) => JSON.parse(line))
      .filter((entry) => entry.event === name);
  }

  async verify(quote) {
    const response = await fetch(`${this.url}/v1/verify`, {
      method: "POST", headers: { "content-type": "application/octet-stream" }, body: quote, signal: AbortSignal.timeout(REQUEST_MS),
    });
    const text = await response.text();
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {}
    return { status: response.status, json, text };
  }

  // The service's count of fetches by outcome, from /metrics.
  async fetchCounts() {
    const response = await fetch(`${this.url}/metrics`, { signal: AbortSignal.timeout(REQUEST_MS) });
    const text = await response.text();
    return Object.fromEntries([...text.matchAll(/^zuv_verifyd_collateral_fetches_total\{outcome="(\w+)"\} (\d+)$/gm)]
      .map((match) => [match[1], Number(match[2])]));
  }

  async stop() {
    this.child.kill("SIGTERM");
    const code = await Promise.race([this.exited, new Promise((resolve) => setTimeout(() => resolve("timeout"), STOP_MS))]);
    if (code === "timeout") {
      this.child.kill("SIGKILL");
    }
    return code;
  }
}

let passed = 0;
const failed = [];
async function check(name, body) {
  const scratch = new Scratch();
  const expect = new Expectations();
  const cleanups = [];
  try {
    await body({ scratch, expect, cleanups });
  } catch (error) {
    expect.problems.push(error.stack);
  } finally {
    for (const cleanup of cleanups.reverse()) {
      await cleanup();
    }
    scratch.remove();
  }
  if (expect.problems.length === 0) {
    passed += 1;
    console.log(`ok: ${name}`);
  } else {
    failed.push(name);
    console.log(`FAILED: ${name}\n  ${expect.problems.join("\n  ")}`);
  }
}

const fleetScratch = new Scratch();
const FLEET = 4;
testpki(["--fleet", String(FLEET), "--out", join(fleetScratch.path, "fleet")]);
const served = join(fleetScratch.path, "fleet", "service");
const quotes = Array.from({ length: FLEET }, (_, k) => readFileSync(join(fleetScratch.path, "fleet", `platform-${k + 1}`, "quote.bin")));
const fmspcs = Array.from({ length: FLEET }, (_, k) => `00906EA1000${k}`);

// Starts a service on `store` that fetches from `from`, stopped by the check's cleanup.
async function upkeepService(cleanups, store, from, extra = []) {
  const service = await Service.start(["--store", store, "--collateral-service", from, "--workers", "4", ...extra]);
  cleanups.push(async () => service.stop());
  return service;
}

await check("an empty store: every quote of the fleet accepted, each platform fetched once", async ({ scratch, expect, cleanups }) => {
  const server = await serveTree(served);
  cleanups.push(server.close);
  // Not even the store's folder is there: --collateral-service makes it.
  const service = await upkeepService(cleanups, join(scratch.path, "new", "store"), server.url);
  for (const round of [1, 2]) {
    for (let k = 0; k < FLEET; ++k) {
      const answer = await service.verify(quotes[k]);
      expect.equal(`round ${round}, platform-${k + 1}: status and decision`, [answer.status, answer.json?.decisionClass], [200, "ACCEPTED"]);
    }
  }
  for (const fmspc of fmspcs) {
    expect.equal(`tcb-info/${fmspc}: its two files asked for once`, server.requestsFor(`tcb-info/${fmspc}`), 2);
  }
  expect.equal("one fetch for each platform", service.events("fetch").map((entry) => [entry.fmspc, entry.outcome]),
    fmspcs.map((fmspc) => [fmspc, "fetched"]));
  expect.equal("ready", (await fetch(`${service.url}/readyz`)).status, 200);
});

await check("200 concurrent first requests for one platform: one fetch of each unit", async ({ scratch, expect, cleanups }) => {
  // Each file is answered after a pause, so that the requests arrive while the fetch is under way.
  const server = await serveTree(served, { delayMs: 100 });
  cleanups.push(server.close);
  const service = await upkeepService(cleanups, join(scratch.path, "store"), server.url, ["--max-in-flight", "256"]);
  const answers = await Promise.all(Array.from({ length: 200 }, () => service.verify(quotes[0])));
  const statuses = {};
  for (const answer of answers) {
    const key = `${answer.status} ${answer.json?.decisionClass ?? answer.text.trim()}`;
    statuses[key] = (statuses[key] ?? 0) + 1;
  }
  expect.equal("every answer", statuses, { "200 ACCEPTED": 200 });
  const files = ["/root-ca-crl/root_ca_crl.pem", "/qe-identity/qe_identity.json", "/qe-identity/qe_identity_issuer_chain.pem",
    "/pck-crl/platform/pck_crl.pem", "/pck-crl/platform/pck_crl_issuer_chain.pem", `/tcb-info/${fmspcs[0]}/tcb_info.json`,
    `/tcb-info/${fmspcs[0]}/tcb_info_issuer_chain.pem`];
  expect.equal("requests for each file", Object.fromEntries(server.counts), Object.fromEntries(files.map((file) => [file, 1])));
  expect.equal("fetches logged", service.events("fetch").length, 1);
  expect.equal("fetches counted", await service.fetchCounts(), { fetched: 1, not_found: 0, failed: 0, refused: 0 });
});

await check("a platform the collateral service has nothing for: 422, and a flood of it makes one fetch", async ({ scratch, expect, cleanups }) => {
  testpki(["--fmspc", "00906EAFFFFF", "--out", join(scratch.path, "unknown")]);
  const unknown = readFileSync(join(scratch.path, "unknown", "quote.bin"));
  const server = await serveTree(served);
  cleanups.push(server.close);
  const service = await upkeepService(cleanups, join(scratch.path, "store"), server.url);
  const answers = await Promise.all(Array.from({ length: 20 }, () => service.verify(unknown)));
  for (const answer of answers.slice(0, 1)) {
    expect.equal("status", answer.status, 422);
    expect.equal("the platform", [answer.json?.fmspc, answer.json?.caType], ["00906EAFFFFF", "platform"]);
    expect.that(`the error: ${answer.text}`, /^the collateral service has no collateral for the quote's FMSPC and CA type: unit tcb-info\/00906EAFFFFF: HTTP 404/
      .test(answer.json?.error ?? ""));
  }
  expect.equal("every answer 422", answers.map((answer) => answer.status), Array(20).fill(422));
  expect.equal("tcb_info.json asked for once", server.counts.get("/tcb-info/00906EAFFFFF/tcb_info.json"), 1);
  // The fleet's platforms are still fetched.
  expect.equal("a platform it has", (await service.verify(quotes[0])).json?.decisionClass, "ACCEPTED");
});

await check("the collateral service down: 502, remembered for --negative-cache", async ({ scratch, expect, cleanups }) => {
  const service = await upkeepService(cleanups, join(scratch.path, "store"), await closedPortUrl(), ["--negative-cache", "600"]);
  const first = await service.verify(quotes[0]);
  expect.equal("status", first.status, 502);
  expect.equal("the error", first.json?.error, "the collateral service did not give the quote's collateral: unit root-ca-crl: cannot connect");
  const again = await Promise.all(Array.from({ length: 10 }, () => service.verify(quotes[0])));
  expect.equal("the next ones: 502 from the remembered failure", again.map((answer) => [answer.status, /--negative-cache/.test(answer.text)]),
    Array(10).fill([502, true]));
  const fetches = service.events("fetch");
  expect.equal("one fetch, logged with its cause", fetches.map((entry) => [entry.outcome, /^cannot fetch unit root-ca-crl: http:\/\/127\.0\.0\.1:\d+\/root-ca-crl\/root_ca_crl\.pem: cannot connect/.test(entry.error)]),
    [["unavailable", true]]);
  expect.equal("still ready: the store can be read", (await fetch(`${service.url}/readyz`)).status, 200);
});

await check("credentials in --collateral-service reach no log line", async ({ scratch, expect, cleanups }) => {
  const from = (await closedPortUrl()).replace("http://", "http://reader:s3cret@");
  const service = await upkeepService(cleanups, join(scratch.path, "store"), from, ["--verbose"]);
  expect.equal("status", (await service.verify(quotes[0])).status, 502);
  const settings = service.events("settings");
  expect.equal("the settings line names the collateral service without them", settings.map((entry) => /^http:\/\/\*\*\*@127\.0\.0\.1:\d+$/.test(entry.collateralService)), [true]);
  expect.equal("the fetch line names it without them", service.events("fetch").map((entry) => /http:\/\/\*\*\*@127\.0\.0\.1:\d+\//.test(entry.error)), [true]);
  expect.equal("no line holds the password or the user", service.stderr.split("\n").filter((line) => /s3cret|reader/.test(line)), []);
});

await check("the background refresh takes a newer unit of the served tree and refuses an older one", async ({ scratch, expect, cleanups }) => {
  // The served tree is a copy, so that its units can be replaced.
  const tree = join(scratch.path, "served");
  spawnSync("cp", ["-r", served, tree]);
  const unit = join(tree, "tcb-info", fmspcs[0]);
  const older = join(scratch.path, "older");
  spawnSync("cp", ["-r", unit, older]);
  // TCB information evaluated later (number 9, the fleet's being 5) that puts the platform out of date.
  testpki(["--fmspc", fmspcs[0], "--tcb-evaluation-number", "9", "--tcb-status", "OutOfDate", "--out", join(scratch.path, "newer")]);
  const newer = join(scratch.path, "newer", "collateral");
  const server = await serveTree(tree);
  cleanups.push(server.close);
  const store = join(scratch.path, "store");
  const service = await upkeepService(cleanups, store, server.url, ["--refresh-interval", "1", "--refresh-margin", EVERY_UNIT_DUE]);
  expect.equal("before: accepted", (await service.verify(quotes[0])).json?.decisionClass, "ACCEPTED");
  const storedTcbInfo = () => readFileSync(join(store, "tcb-info", fmspcs[0], "tcb_info.json"), "utf8");

  for (const file of ["tcb_info.json", "tcb_info_issuer_chain.pem"]) {
    copyFileSync(join(newer, file), join(unit, file));
  }
  const newerText = readFileSync(join(newer, "tcb_info.json"), "utf8");
  await until("the refresh to store the newer TCB information", () => storedTcbInfo() === newerText, REFRESH_MS, 50);
  const after = await service.verify(quotes[0]);
  expect.equal("the next request uses it", [after.status, after.json?.decisionClass, after.json?.enclave?.verdict],
    [200, "NOT_ACCEPTED", "JARN_VERDICT_OUT_OF_DATE"]);

  for (const file of ["tcb_info.json", "tcb_info_issuer_chain.pem"]) {
    copyFileSync(join(older, file), join(unit, file));
  }
  const rounds = service.events("refresh").length;
  // Two rounds after the older one is served: the second began after it was in place.
  await until("two more refresh rounds", () => service.events("refresh").length >= rounds + 2, REFRESH_MS, 50);
  expect.equal("the store keeps the newer one", storedTcbInfo() === newerText, true);
  const refusals = service.events("refresh failed").filter((entry) => entry.unit === `tcb-info/${fmspcs[0]}`);
  expect.that(`the refusal is logged: ${JSON.stringify(refusals[0])}`, refusals.length > 0 &&
    refusals[0].error === `unit tcb-info/${fmspcs[0]} refused: the TCB information is older than the one in the store: tcbEvaluationDataNumber 5 < 9`);
  expect.equal("still out of date", (await service.verify(quotes[0])).json?.decisionClass, "NOT_ACCEPTED");
});

await check("the store at start: exit 1 naming it, unless --collateral-service makes it", async ({ scratch, expect }) => {
  const missing = join(scratch.path, "missing");
  const refused = spawnSync(tools.verifyd, ["--store", missing, "--listen", "127.0.0.1:0"], { encoding: "utf8", timeout: STARTUP_MS });
  expect.equal(`without --collateral-service (${refused.stderr.trim()})`, [refused.status, refused.stderr.includes(`--store ${missing}: no store there`)], [1, true]);
  const blocked = scratch.file("a-file", "");
  const unmakeable = spawnSync(tools.verifyd, ["--store", join(blocked, "store"), "--listen", "127.0.0.1:0", "--collateral-service", "http://127.0.0.1:9"],
    { encoding: "utf8", timeout: STARTUP_MS });
  expect.equal(`a folder that cannot be made (${unmakeable.stderr.trim()})`, [unmakeable.status, unmakeable.stderr.includes("cannot make the folder")], [1, true]);
  const needs = spawnSync(tools.verifyd, ["--store", scratch.path, "--refresh-interval", "60"], { encoding: "utf8", timeout: STARTUP_MS });
  expect.equal(`--refresh-interval without --collateral-service (${needs.stderr.trim()})`, needs.status, 3);
});

fleetScratch.remove();
console.log(`${passed} passed, ${failed.length} failed`);
process.exit(failed.length === 0 ? 0 : 1);
