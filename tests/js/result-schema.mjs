// zuv-verify --format json on real sets, validated against docs/schema/verify-result.v1.json by an
// independent JSON Schema validator in strict mode: accepted, not accepted and not verified results.
import { readFileSync } from "node:fs";
import { CHECK_DATE, Expectations, importOrSkip, programs, quoteAndCollateral, run, runCases } from "./tools.mjs";

const { default: Ajv2020 } = await importOrSkip("ajv/dist/2020.js");

const tools = programs();
const ajv = new Ajv2020({ strict: true, allErrors: true });
const validate = ajv.compile(JSON.parse(readFileSync(tools.schema, "utf8")));

const ZERO = "0".repeat(64);
const TARGET_INFO = Buffer.alloc(512);
TARGET_INFO.fill(0x11, 0, 32);

const cases = [
  { name: "accepted", testpki: [], options: [], exitCode: 0, decisionClass: "ACCEPTED" },
  {
    name: "accepted under a policy, with a verifier report and a nonce",
    testpki: [],
    options: ["--expect-mrenclave", ZERO, "--expect-mrsigner", ZERO, "--expect-isvprodid", "0", "--min-isvsvn", "1",
      "--expect-attributes", "0".repeat(32) + "/" + "F".repeat(32), "--expect-miscselect", "00000000/FFFFFFFF",
      "--expect-report-data", "00", "--accept", "OK", "--accept", "CONFIG_NEEDED",
      "--nonce", "00112233445566778899AABBCCDDEEFF", "--target-info", "@target-info.bin"],
    exitCode: 0,
    decisionClass: "ACCEPTED",
  },
  { name: "not accepted: an out-of-date verdict", testpki: ["--tcb-status", "OutOfDate"], options: [], exitCode: 1, decisionClass: "NOT_ACCEPTED" },
  {
    name: "not accepted: policy checks that fail, with expected and found values",
    testpki: [],
    options: ["--expect-mrenclave", "A".repeat(64), "--min-isvsvn", "3", "--expect-report-data", "FF"],
    exitCode: 1,
    decisionClass: "NOT_ACCEPTED",
  },
  {
    name: "not accepted: expired collateral",
    testpki: ["--tcb-info-next-update", "2025-06-01T00:00:00Z"],
    options: [],
    exitCode: 1,
    decisionClass: "NOT_ACCEPTED",
  },
  { name: "not verified: a revoked PCK certificate", testpki: ["--revoke", "pck"], options: [], exitCode: 2, decisionClass: "UNTRUSTWORTHY" },
  {
    name: "not verified: a TCB information signature that does not verify",
    testpki: ["--broken-signature", "tcb-info"],
    options: [],
    exitCode: 2,
    decisionClass: "UNTRUSTWORTHY",
  },
  { name: "untrustworthy: an invalid quote signature", testpki: ["--broken-signature", "quote"], options: [], exitCode: 2, decisionClass: "UNTRUSTWORTHY" },
];

function schemaErrors(document) {
  return validate(document) ? [] : validate.errors.map((e) => `${e.instancePath} ${e.message}`);
}

runCases(cases, (c, scratch) => {
  const [quote, collateral] = quoteAndCollateral(tools, scratch, c.testpki);
  scratch.file("target-info.bin", TARGET_INFO);
  const options = c.options.map((option) => option.replace(/^@/, scratch.path + "/"));
  const result = run(tools.verify, ["verify", quote, "--collateral", collateral, "--date", CHECK_DATE, "--format", "json", ...options]);
  const expect = new Expectations();
  expect.equal("exit code", result.status, c.exitCode);
  const document = JSON.parse(result.stdout);
  expect.equal("schema violations", schemaErrors(document), []);
  expect.equal("decisionClass", document.decisionClass, c.decisionClass);
  expect.equal("accepted", document.accepted, c.exitCode === 0);
  expect.that("reasons exactly when not accepted", (document.reasons.length === 0) === document.accepted);

  // The validator refuses what the schema does not allow, so that a pass above means something.
  const tampered = [
    ["without accepted", (d) => delete d.accepted],
    ["with a member the schema does not name", (d) => (d.exitCode = c.exitCode)],
    ["with a reason code the schema does not list", (d) => d.reasons.push({ code: "SOMETHING_ELSE", message: "x" })],
    ["with lower-case hex in the quote", (d) => d.quote && (d.quote.body.mrEnclave = "ab".repeat(32))],
  ];
  for (const [name, change] of tampered) {
    const copy = structuredClone(document);
    if (change(copy) !== null && schemaErrors(copy).length === 0) {
      expect.that(`a result ${name} still validates`, false);
    }
  }
  return expect.problems;
});
