// What the output checks share: the programs under test run as a user runs them (each bounded in
// time, nothing on the network), scratch folders, and a count of passed and failed cases.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { isDeepStrictEqual, parseArgs } from "node:util";

export const CHECK_DATE = "2026-01-01T00:00:00Z";

// The waits of these checks bound how long a program may hang before the check fails; none of them
// times the program. Sanitizer builds run their programs several times slower, and their tests set
// ZUV_TEST_TIME_SCALE to stretch every bound by that factor.
export const TIME_SCALE = Math.max(1, Number(process.env.ZUV_TEST_TIME_SCALE) || 1);
export const bound = (ms) => ms * TIME_SCALE;

const PROGRAM_TIMEOUT_MS = bound(60_000);

// Exit code that CTest reads as "skipped": the npm packages were not installed (scripts/setup.sh does).
const SKIPPED = 77;

export async function importOrSkip(name) {
  try {
    return await import(name);
  } catch (error) {
    console.log(`skipped: ${name} is not installed (run scripts/setup.sh, which runs npm ci in tests/js): ${error.message}`);
    process.exit(SKIPPED);
  }
}

// --verify PROGRAM --testpki PROGRAM --sample DIR [--schema FILE]
export function programs() {
  const { values } = parseArgs({
    options: {
      verify: { type: "string" },
      testpki: { type: "string" },
      sample: { type: "string" },
      schema: { type: "string" },
    },
  });
  for (const name of ["verify", "testpki", "sample"]) {
    if (!values[name]) {
      console.error(`usage: node ${process.argv[1]} --verify PROGRAM --testpki PROGRAM --sample DIR [--schema FILE]`);
      process.exit(2);
    }
  }
  return values;
}

// The paths a service check needs (--verifyd P --collateral P --sample DIR): exits 2 with its usage
// when one is missing.
export function serviceTools() {
  const names = ["verifyd", "collateral", "sample"];
  const { values } = parseArgs({ options: Object.fromEntries(names.map((name) => [name, { type: "string" }])) });
  if (names.some((name) => !values[name])) {
    console.error(`usage: node ${process.argv[1]} --verifyd P --collateral P --sample DIR`);
    process.exit(2);
  }
  return values;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves once condition() holds, polling every stepMs; throws naming what it waited for after waitMs.
export async function until(what, condition, waitMs, stepMs = 10) {
  for (const deadline = Date.now() + waitMs; Date.now() < deadline; await sleep(stepMs)) {
    if (condition()) {
      return;
    }
  }
  throw new Error(`timed out waiting for ${what}`);
}

export function run(program, args) {
  const result = spawnSync(program, args, { encoding: "utf8", timeout: PROGRAM_TIMEOUT_MS, stdio: ["ignore", "pipe", "pipe"] });
  if (result.error) {
    throw new Error(`${program} ${args.join(" ")}: ${result.error.message}`);
  }
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

export class Scratch {
  constructor() {
    this.path = mkdtempSync(join(tmpdir(), "zuv-js-check-"));
  }
  file(name, content) {
    const path = join(this.path, name);
    writeFileSync(path, content);
    return path;
  }
  remove() {
    rmSync(this.path, { recursive: true, force: true });
  }
}

// The quote and collateral folder of a set: the build's sample, or one zuv-testpki writes under the
// sample root (which the image trusts) with the given options.
export function quoteAndCollateral(tools, scratch, testpkiOptions) {
  if (testpkiOptions.length === 0) {
    return [join(tools.sample, "quote.bin"), join(tools.sample, "collateral")];
  }
  const folder = join(scratch.path, "set");
  const written = run(tools.testpki, [
    "--out", folder, "--root-ca", join(tools.sample, "trusted_root_ca.pem"),
    "--root-key", join(tools.sample, "keys/root_ca.key.pem"), ...testpkiOptions,
  ]);
  if (written.status !== 0) {
    throw new Error(`zuv-testpki ${testpkiOptions.join(" ")}: ${written.stderr}`);
  }
  return [join(folder, "quote.bin"), join(folder, "collateral")];
}

// Runs every case, each in a scratch folder of its own, and prints the closing count.
export async function runCases(cases, check) {
  let passed = 0;
  let failed = 0;
  for (const c of cases) {
    const scratch = new Scratch();
    try {
      const problems = await check(c, scratch);
      if (problems.length === 0) {
        passed += 1;
        console.log(`ok: ${c.name}`);
      } else {
        failed += 1;
        console.log(`FAILED: ${c.name}\n  ${problems.join("\n  ")}`);
      }
    } catch (error) {
      failed += 1;
      console.log(`FAILED: ${c.name}: ${error.stack}`);
    } finally {
      scratch.remove();
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

// Collects what differs instead of stopping at the first difference.
export class Expectations {
  constructor() {
    this.problems = [];
  }
  equal(what, actual, expected) {
    if (!isDeepStrictEqual(actual, expected)) {
      this.problems.push(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
    }
  }
  that(what, condition) {
    if (!condition) {
      this.problems.push(what);
    }
  }
}
