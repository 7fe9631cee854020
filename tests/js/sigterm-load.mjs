// SIGTERM under real load: autocannon keeps zuv-verifyd busy on 127.0.0.1, the service gets SIGTERM
// once it has answered a minimum of requests, while one more request (sent by this script) is still
// arriving, and then:
//   - every request the service answered reached its client: the service's log lines for
//     /v1/verify equal the responses autocannon and this script received, all 200;
//   - it drained fully ("stopped", not "stopped at the drain timeout");
//   - a new connection is refused while it drains;
//   - the request still arriving is answered 200 with Connection: close;
//   - it exits 0, having drained before --drain-timeout.
// The minimum is a count of responses, not a rate: a slow machine takes longer to reach it. Bounded:
// every wait has a deadline (stretched by ZUV_TEST_TIME_SCALE), and the load stops with the check.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { CHECK_DATE, Expectations, Scratch, bound, importOrSkip, serviceTools, sleep, until } from "./tools.mjs";

const autocannon = (await importOrSkip("autocannon")).default;

const tools = serviceTools();

// Responses before the signal: enough that every connection has had several answers, few enough
// that a sanitizer build on two busy cores reaches them within a few seconds.
const RESPONSES_BEFORE_SIGNAL = 50;
const CONNECTIONS = 8;
// Generous: the service drains within a second here; a drain that needs this long is a failure.
const DRAIN_TIMEOUT_S = bound(30_000) / 1000;
// The load's own end, should the check hang before it stops the load.
const LOAD_BOUND_S = bound(300_000) / 1000;
// Whether the condition came true before the deadline.
async function settled(condition, ms) {
  for (const deadline = Date.now() + ms; Date.now() < deadline; await sleep(10)) {
    if (condition()) {
      return true;
    }
  }
  return condition();
}

// Resolves to the connection's outcome: "connected" or the error code.
function tryConnect(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    const timer = setTimeout(() => {
      socket.destroy();
      resolve("timeout");
    }, 2000);
    socket.on("connect", () => {
      clearTimeout(timer);
      socket.destroy();
      resolve("connected");
    });
    socket.on("error", (error) => {
      clearTimeout(timer);
      resolve(error.code);
    });
  });
}

const scratch = new Scratch();
const expect = new Expectations();
let child;
try {
  const store = join(scratch.path, "store");
  const imported = spawn(tools.collateral, ["--store", store, "import", join(tools.sample, "collateral")], { stdio: "ignore" });
  expect.equal("store import", await new Promise((resolve) => imported.on("exit", resolve)), 0);
  const quote = readFileSync(join(tools.sample, "quote.bin"));
  const body = JSON.stringify({ quote: quote.toString("base64"), checkDate: CHECK_DATE });

  child = spawn(tools.verifyd, ["--store", store, "--listen", "127.0.0.1:0", "--threads", "4", "--drain-timeout", String(DRAIN_TIMEOUT_S)],
    { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, at: Date.now() })));
  await until("the listening line", () => /"url":"http:\/\/127\.0\.0\.1:\d+"/.test(stderr), bound(10_000));
  const port = Number(/"url":"http:\/\/127\.0\.0\.1:(\d+)"/.exec(stderr)[1]);

  // The load, counted response by response and error by error.
  const statuses = new Map();
  const errors = new Map();
  let responsesBeforeSignal = 0;
  let signalled = false;
  const load = autocannon({
    url: `http://127.0.0.1:${port}/v1/verify`,
    connections: CONNECTIONS,
    duration: LOAD_BOUND_S,
    method: "POST",
    headers: { "content-type": "application/json" },
    body,
  });
  load.on("response", (client, statusCode) => {
    statuses.set(statusCode, (statuses.get(statusCode) ?? 0) + 1);
    if (!signalled) {
      responsesBeforeSignal += 1;
    }
  });
  load.on("reqError", (error) => errors.set(error.code ?? error.message, (errors.get(error.code ?? error.message) ?? 0) + 1));
  const loadDone = new Promise((resolve) => load.on("done", resolve));

  await until(`${RESPONSES_BEFORE_SIGNAL} responses under load`, () => responsesBeforeSignal >= RESPONSES_BEFORE_SIGNAL, bound(120_000));
  // One request whose header and first bytes have arrived when the signal comes: it keeps the
  // service draining while the rest is checked.
  const held = connect(port, "127.0.0.1");
  let heldAnswer = "";
  held.on("data", (data) => (heldAnswer += data));
  held.on("error", () => {});
  const heldClosed = new Promise((resolve) => held.on("close", resolve));
  await new Promise((resolve) => held.on("connect", resolve));
  held.write(`POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n${body.slice(0, 50)}`);
  // Time for the service, busy with the load, to accept the connection and read those bytes.
  await sleep(bound(500));

  signalled = true;
  const signalAt = Date.now();
  child.kill("SIGTERM");
  await until("the stopping line", () => stderr.includes("stopping: answering the requests begun"), bound(10_000));
  await sleep(100);
  const stillRunning = child.exitCode === null;
  expect.that("still draining while the held request is open", stillRunning);
  expect.equal("a new connection while draining", await tryConnect(port), "ECONNREFUSED");
  held.end(body.slice(50));
  await heldClosed;
  expect.equal("the request begun before the signal is answered", /^HTTP\/1\.1 (\d+)/.exec(heldAnswer)?.[1], "200");
  expect.that("it is answered with Connection: close", /\r\nConnection: close\r\n/i.test(heldAnswer));

  const status = await Promise.race([exited, sleep(DRAIN_TIMEOUT_S * 1000 + bound(20_000)).then(() => ({ code: "timeout" }))]);
  expect.equal("exit status", status.code ?? status.signal, 0);
  expect.that("drained fully", /"stopped"/.test(stderr) && !stderr.includes("stopped at the drain timeout"));

  const answered = stderr.split("\n").filter((line) => line.startsWith("{")).map((line) => JSON.parse(line))
    .filter((entry) => entry.endpoint === "/v1/verify");
  const responses = () => [...statuses.values()].reduce((sum, count) => sum + count, 0);
  // The last answers may still be on their way to autocannon's clients when the service has gone.
  await settled(() => responses() + 1 >= answered.length, bound(10_000));
  load.stop();
  await loadDone;
  const received = responses();
  expect.equal("every response 200", [...statuses.keys()], [200]);
  expect.equal("every answer the service wrote was received", answered.length, received + 1);
  expect.equal("every answer the service wrote was a 200", answered.filter((entry) => entry.status !== 200).length, 0);
  // Requests sent after the service closed its listener are refused, never accepted and dropped.
  const unexpectedErrors = [...errors.keys()].filter((code) => code !== "ECONNREFUSED");
  expect.equal(`autocannon's errors are refused connections only (${JSON.stringify(Object.fromEntries(errors))})`, unexpectedErrors, []);
  console.log(`sigterm-load: ${responsesBeforeSignal} responses before SIGTERM, ${received - responsesBeforeSignal} after, ` +
    `${answered.length} answers logged, exit ${status.code} ${status.at - signalAt} ms after the signal, errors ${JSON.stringify(Object.fromEntries(errors))}`);
} catch (error) {
  expect.problems.push(error.stack);
} finally {
  if (child && child.exitCode === null) {
    child.kill("SIGKILL");
  }
  scratch.remove();
}
if (expect.problems.length === 0) {
  console.log("ok: SIGTERM under load answers every accepted request, refuses new connections and exits 0");
  console.log("1 passed, 0 failed");
} else {
  console.log(`FAILED: SIGTERM under load\n  ${expect.problems.join("\n  ")}`);
  console.log("0 passed, 1 failed");
}
process.exit(expect.problems.length === 0 ? 0 : 1);
