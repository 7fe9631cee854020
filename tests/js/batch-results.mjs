// zuv-verify verify-batch on a mix of accepted, refused, untrustworthy and malformed requests: every
// result line validates against docs/schema/verify-result.v1.json, or against
// verify-batch-error.v1.json for a request that could not be verified, in strict mode.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { CHECK_DATE, Expectations, importOrSkip, programs, quoteAndCollateral, run, runCases } from "./tools.mjs";

const { default: Ajv2020 } = await importOrSkip("ajv/dist/2020.js");

const tools = programs();
const ajv = new Ajv2020({ strict: true, allErrors: true });
const validateResult = ajv.compile(JSON.parse(readFileSync(tools.schema, "utf8")));
const validateError = ajv.compile(JSON.parse(readFileSync(join(dirname(tools.schema), "verify-batch-error.v1.json"), "utf8")));

function request(id, [quotePath, collateral], extra = {}) {
  return JSON.stringify({ id, quotePath, collateral, checkDate: CHECK_DATE, ...extra });
}

const cases = [
  {
    name: "a mixed batch: results in order, one per line, each schema-valid",
    lines: (scratch) => [
      request("accepted", quoteAndCollateral(tools, scratch, [])),
      request(2, quoteAndCollateral(tools, scratch, []), { policy: { minIsvSvn: 9 } }),
      "{not json",
      request("revoked", quoteAndCollateral(tools, scratch, ["--revoke", "pck"])),
      JSON.stringify({ id: "missing", quotePath: "/nonexistent/quote.bin", collateral: "/nonexistent" }),
      JSON.stringify({ id: "unknown member", quotePath: "q", collateral: "c", colour: "blue" }),
    ],
    expected: [["accepted", 0], [2, 1], [undefined, 3], ["revoked", 2], ["missing", 4], ["unknown member", 3]],
    exitCode: 2,
  },
];

runCases(cases, (c, scratch) => {
  const input = scratch.file("requests.jsonl", c.lines(scratch).join("\n") + "\n");
  const result = run(tools.verify, ["verify-batch", "--jobs", "3", input]);
  const expect = new Expectations();
  expect.equal("exit code", result.status, c.exitCode);
  const lines = result.stdout.split("\n").filter((line) => line !== "");
  expect.equal("result lines", lines.length, c.expected.length);
  lines.forEach((line, i) => {
    const document = JSON.parse(line);
    const validate = "error" in document ? validateError : validateResult;
    if (!validate(document)) {
      expect.that(`line ${i + 1}: ${validate.errors.map((e) => `${e.instancePath} ${e.message}`).join("; ")}`, false);
    }
    const [id, exitCode] = c.expected[i] ?? [];
    expect.equal(`line ${i + 1} id`, document.id, id);
    const lineExit = "error" in document ? document.exitCode : { ACCEPTED: 0, NOT_ACCEPTED: 1, UNTRUSTWORTHY: 2 }[document.decisionClass];
    expect.equal(`line ${i + 1} outcome`, lineExit, exitCode);
  });
  return expect.problems;
});
