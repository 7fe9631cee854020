// The status page in a real browser: headless Chromium (Debian's, never a downloaded one), driven
// over the DevTools protocol by playwright-core, loads GET / from a zuv-verifyd on 127.0.0.1 that
// serves a zuv-testpki fleet after a few verifications, and the rendered DOM is checked: the
// version, the fingerprints, the readiness, a bar per dated unit, the counts by decision and by
// FMSPC, the style sheet applied under the page's Content-Security-Policy. The page that
// zuv-collateral list --format html writes for the same store is loaded from a file and draws the
// same units. Screenshots of both are kept in --artifacts. Skipped (77) without Chromium or
// playwright-core.
import { spawnSync } from "node:child_process";
import { X509Certificate, generateKeyPairSync } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs } from "node:util";
import { CHECK_DATE, Scratch, bound, importOrSkip } from "./tools.mjs";
import { ApiDocument, DocumentedAnswers } from "./openapi.mjs";
import { documentedAnswersCheck, runChecks, sessionClient, startService } from "./session-tools.mjs";

const SKIPPED = 77;
const { values: tools } = parseArgs({
  options: Object.fromEntries(["verifyd", "collateral", "testpki", "sample", "chromium", "artifacts"].map((n) => [n, { type: "string" }])),
});
if (!tools.verifyd || !tools.collateral || !tools.testpki || !tools.sample || !tools.artifacts) {
  console.error("usage: node status-page.mjs --verifyd P --collateral P --testpki P --sample DIR --artifacts DIR [--chromium P]");
  process.exit(2);
}
const chromiumPath = tools.chromium || "/usr/bin/chromium";
if (!existsSync(chromiumPath)) {
  console.log(`skipped: no Chromium at ${chromiumPath} (scripts/setup.sh installs Debian's chromium)`);
  process.exit(SKIPPED);
}
const { chromium } = await importOrSkip("playwright-core");
const BROWSER_MS = bound(30_000);
// Every answer the check's client gets, the page's included, is held against the API document.
const documented = new DocumentedAnswers(await ApiDocument.load(join(import.meta.dirname, "../../docs/openapi.yaml")));
const { call } = sessionClient(documented);
const PLATFORMS = 4;
const DAY_MS = 86_400_000;
// The fill of a bar in each state, as the page's style sheet gives it.
const BAR_FILLS = { fresh: "rgb(58, 143, 74)", due: "rgb(217, 154, 30)", expired: "rgb(192, 57, 43)", "not-yet-valid": "rgb(127, 140, 141)" };

function runTool(program, args) {
  const result = spawnSync(program, args, { encoding: "utf8", timeout: bound(60_000) });
  if (result.status !== 0) {
    throw new Error(`${program} ${args.join(" ")}: ${result.stderr}`);
  }
  return result.stdout;
}

// What a page shows, read from the rendered DOM.
async function readPage(page) {
  return page.evaluate(() => {
    const text = (selector) => document.querySelector(selector)?.textContent ?? null;
    const rows = (selector, key) =>
      Object.fromEntries([...document.querySelectorAll(selector)].map((row) => [row.dataset[key], Number(row.querySelector(".count").textContent)]));
    const bar = document.querySelector("svg.timeline rect.bar");
    return {
      heading: text("h1"),
      version: text("#version"),
      readiness: document.querySelector("#readiness")?.dataset.state ?? null,
      fingerprints: [...document.querySelectorAll("#keys .fingerprint")].map((node) => node.textContent),
      decisions: rows("#decisions tr[data-decision]", "decision"),
      fmspcs: rows("#fmspcs tr[data-fmspc]", "fmspc"),
      units: [...document.querySelectorAll("svg.timeline g.unit")].map((group) => ({
        unit: group.dataset.unit, state: group.dataset.state, bars: group.querySelectorAll("rect.bar").length,
      })),
      lines: ["now", "horizon"].map((name) => document.querySelectorAll(`svg.timeline line.${name}`).length),
      barFill: bar ? getComputedStyle(bar).fill : null,
      tableRows: document.querySelectorAll("table.units tbody tr").length,
      images: document.querySelectorAll("img").length,
      scripts: document.querySelectorAll("script").length,
    };
  });
}

const scratch = new Scratch();
let service;
let browser;
let code = 1;
try {
  const fleet = join(scratch.path, "fleet");
  runTool(tools.testpki, ["--fleet", String(PLATFORMS), "--out", fleet, "--root-ca", join(tools.sample, "trusted_root_ca.pem"),
    "--root-key", join(tools.sample, "keys/root_ca.key.pem")]);
  // The store sits in a folder whose name is markup, which the file page names in its heading; and
  // the last platform's TCB information lacks a file, so it is listed as unreadable, without a bar.
  const store = join(scratch.path, `store "<img src=x onerror=alert(1)>`);
  renameSync(join(fleet, "service"), store);
  const broken = `tcb-info/${"00906EA1000" + (PLATFORMS - 1)}`;
  rmSync(join(store, broken, "tcb_info_issuer_chain.pem"));
  const listing = JSON.parse(runTool(tools.collateral, ["--store", store, "list", "--format", "json"])).units;
  // The state each unit is drawn in, by zuv-collateral refresh's rule with the service's margin of a day.
  const stateOf = (entry, now = Date.now()) => {
    if (entry.problem) {
      return "unreadable";
    }
    const [issued, nextUpdate] = [Date.parse(entry.issueDate), Date.parse(entry.nextUpdate)];
    return now < issued ? "not-yet-valid" : nextUpdate <= now ? "expired" : nextUpdate - DAY_MS <= now ? "due" : "fresh";
  };
  const expectedUnits = listing.map((entry) => ({ unit: entry.unit, state: stateOf(entry), bars: entry.problem ? 0 : 1 }));

  const key = generateKeyPairSync("ec", { namedCurve: "P-256" });
  const keyFile = join(scratch.path, "verifier.key.pem");
  writeFileSync(keyFile, key.privateKey.export({ type: "pkcs8", format: "pem" }));
  service = await startService(tools.verifyd, ["--store", store, "--signing-key", keyFile]);
  const quotes = Array.from({ length: PLATFORMS }, (_, k) => readFileSync(join(fleet, `platform-${k + 1}`, "quote.bin")));
  const post = (path, body) => call(service.url, path, { method: "POST", headers: { "content-type": "application/json" },
    body: JSON.stringify(body) });
  const fmspcOf = async (quote) => (await post("/v1/fmspc", { quote: quote.toString("base64") })).json?.fmspc;
  const verify = async (quote, checkDate) => (await post("/v1/verify", { quote: quote.toString("base64"), checkDate })).json;

  // Platform 1 twice and platform 2 once at a date the fleet's collateral covers; platform 2 again
  // long after its collateral's next update, which is not accepted. The broken platform's quote
  // gets no appraisal (its collateral cannot be read) and so is not counted.
  const sent = [[0, CHECK_DATE], [0, CHECK_DATE], [1, CHECK_DATE], [1, "2040-01-01T00:00:00Z"], [PLATFORMS - 1, CHECK_DATE]];
  const expectedDecisions = { ACCEPTED: 0, NOT_ACCEPTED: 0, UNTRUSTWORTHY: 0 };
  const expectedFmspcs = {};
  const answers = [];
  for (const [index, checkDate] of sent) {
    const answer = await verify(quotes[index], checkDate);
    answers.push(answer?.decisionClass ?? "none");
    if (answer?.decisionClass) {
      expectedDecisions[answer.decisionClass] += 1;
      const fmspc = await fmspcOf(quotes[index]);
      expectedFmspcs[fmspc] = (expectedFmspcs[fmspc] ?? 0) + 1;
    }
  }
  const anchor = new X509Certificate(readFileSync(join(tools.sample, "trusted_root_ca.pem"))).fingerprint256.replaceAll(":", "");
  const kid = (await call(service.url, "/.well-known/jwks.json")).json.keys[0].kid;
  const version = (await call(service.url, "/.well-known/zuv-verification")).json.version;

  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, timeout: BROWSER_MS,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"] });
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
  const complaints = [];
  context.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") {
      complaints.push(message.text());
    }
  });
  mkdirSync(tools.artifacts, { recursive: true });

  code = await runChecks([
    {
      name: "the answers the counts are made of: three accepted, one not accepted, one with no appraisal",
      check: async (e) => {
        e.equal("decision classes", answers, ["ACCEPTED", "ACCEPTED", "ACCEPTED", "NOT_ACCEPTED", "none"]);
      },
    },
    {
      name: "GET / in Chromium: version, fingerprints, readiness, a bar per dated unit, the counts",
      check: async (e) => {
        const page = await context.newPage();
        page.on("pageerror", (error) => complaints.push(error.message));
        const response = await page.goto(`${service.url}/`, { timeout: BROWSER_MS });
        e.equal("status", response.status(), 200);
        e.that(`content type ${response.headers()["content-type"]}`, /^text\/html\b/.test(response.headers()["content-type"]));
        e.that(`CSP ${response.headers()["content-security-policy"]}`,
          /^default-src 'none'; style-src 'sha256-[A-Za-z0-9+/]+=*'/.test(response.headers()["content-security-policy"] ?? ""));
        const shown = await readPage(page);
        e.equal("heading", shown.heading, `zuv-verifyd ${version}`);
        e.equal("readiness", shown.readiness, "ready");
        e.equal("fingerprints: the trust anchor's SHA-256, then the signing key's JWK thumbprint", shown.fingerprints, [anchor, kid]);
        e.equal("units of the timeline", shown.units, expectedUnits);
        e.equal("bars", shown.units.reduce((sum, unit) => sum + unit.bars, 0), listing.length - 1);
        e.equal("a now line and a horizon line", shown.lines, [1, 1]);
        e.equal("table rows", shown.tableRows, listing.length);
        e.equal("by decision", shown.decisions, expectedDecisions);
        e.equal("by FMSPC", shown.fmspcs, expectedFmspcs);
        // The style sheet is the page's own, allowed by its hash: the first bar has its state's colour.
        e.equal("bar fill from the style sheet", shown.barFill, BAR_FILLS[expectedUnits[0].state]);
        e.equal("no script, no image", [shown.scripts, shown.images], [0, 0]);
        await page.screenshot({ path: join(tools.artifacts, "status-page.png"), fullPage: true });
        await page.close();
      },
    },
    {
      name: "zuv-collateral list --format html, opened from a file: the same units, the store's name escaped",
      check: async (e) => {
        const file = join(scratch.path, "store.html");
        writeFileSync(file, runTool(tools.collateral, ["--store", store, "list", "--format", "html", "--margin", "7d"]));
        const page = await context.newPage();
        page.on("pageerror", (error) => complaints.push(error.message));
        await page.goto(pathToFileURL(file).href, { timeout: BROWSER_MS });
        const shown = await readPage(page);
        e.equal("heading names the store as text", shown.heading, `Collateral store ${store}`);
        e.equal("no element made from the store's name", [shown.images, shown.scripts], [0, 0]);
        e.equal("units of the timeline", shown.units, expectedUnits);
        e.equal("table rows", shown.tableRows, listing.length);
        e.that("the margin is the one asked for", (await page.textContent(".summary")).includes("refresh margin 7d"));
        await page.screenshot({ path: join(tools.artifacts, "collateral-list.png"), fullPage: true });
        await page.close();
      },
    },
    {
      name: "GET / as a plain client gets it: the page, its policy, the same counts",
      check: async (e) => {
        const page = await call(service.url, "/");
        e.equal("status", page.status, 200);
        e.that("a whole HTML document", page.text.startsWith("<!DOCTYPE html>") && page.text.trimEnd().endsWith("</html>"));
        const accepted = /<tr data-decision="ACCEPTED"><th>ACCEPTED<\/th><td class="count">(\d+)</.exec(page.text)?.[1];
        e.equal("accepted, as the browser read it", Number(accepted), 3);
      },
    },
    documentedAnswersCheck(documented, 10),
    {
      name: "nothing refused by the page's policy or raised by the pages",
      check: async (e) => {
        e.equal("console errors and warnings", complaints, []);
      },
    },
  ]);
} catch (error) {
  console.log(`FAILED: ${error.stack}`);
  code = 1;
} finally {
  await browser?.close();
  service?.stop();
  scratch.remove();
}
process.exit(code);
