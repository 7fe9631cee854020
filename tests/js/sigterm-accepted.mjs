// SIGTERM with connections the kernel has already completed: each one gets an HTTP answer with
// Connection: close, none is reset, and the service exits 0 having drained fully. Two ways a
// connection can be pending when the signal comes:
//   - "queued while stopped": the service is stopped (SIGSTOP), the clients connect and send their
//     whole request, SIGTERM is sent and the service continued (SIGCONT), so that the connections
//     are still in the listening socket's queue, or accepted with their bytes unread, when it drains;
//   - "connected, request after the signal": the clients connect, the service gets SIGTERM, and each
//     client sends its request once the service says it is stopping.
// The first again with one worker: the verifications then wait for it in turn while the service
// drains. Outcomes are counted per connection; every wait has a deadline.
import { spawn, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { CHECK_DATE, Expectations, bound, runCases, serviceTools, sleep, until } from "./tools.mjs";

const tools = serviceTools();

const CLIENTS = 24;
const WAIT_MS = bound(60_000);

// One raw connection: connected() resolves once the kernel has completed it, send() writes the
// request, and outcome resolves to the status line and headers received before the close, or to
// the error that ended it ("ECONNRESET", "EPIPE", "no answer").
function client(port) {
  const socket = connect(port, "127.0.0.1");
  let received = "";
  let failure = null;
  socket.on("data", (data) => (received += data.toString("latin1")));
  socket.on("error", (error) => (failure = error.code ?? error.message));
  const outcome = new Promise((resolve) => {
    const timer = setTimeout(() => socket.destroy(), WAIT_MS);
    socket.on("close", () => {
      clearTimeout(timer);
      const head = received.split("\r\n\r\n")[0];
      resolve(/^HTTP\/1\.1 \d+/.test(head) ? head : failure ?? "no answer");
    });
  });
  const connected = new Promise((resolve, reject) => {
    socket.on("connect", resolve);
    socket.on("error", reject);
  });
  return { connected, outcome, send: (request) => socket.write(request) };
}

const cases = [
  { name: "queued while stopped: every connection is answered, none reset", requestBeforeSignal: true },
  { name: "connected, request after the signal: every connection is answered", requestBeforeSignal: false },
  { name: "queued while stopped, one worker: every connection is answered, none reset", requestBeforeSignal: true, workers: ["--workers", "1"] },
];

await runCases(cases, async (c, scratch) => {
  const expect = new Expectations();
  const store = join(scratch.path, "store");
  const imported = spawnSync(tools.collateral, ["--store", store, "import", join(tools.sample, "collateral")], { timeout: WAIT_MS });
  expect.equal("store import", imported.status, 0);
  const body = JSON.stringify({ quote: readFileSync(join(tools.sample, "quote.bin")).toString("base64"), checkDate: CHECK_DATE });
  const request = `POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n${body}`;

  const child = spawn(tools.verifyd, ["--store", store, "--listen", "127.0.0.1:0", "--threads", "2",
    "--read-timeout", "60", "--drain-timeout", "120", ...(c.workers ?? [])], { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  try {
    await until("the listening line", () => /"url":"http:\/\/127\.0\.0\.1:\d+"/.test(stderr), WAIT_MS, 10);
    const port = Number(/"url":"http:\/\/127\.0\.0\.1:(\d+)"/.exec(stderr)[1]);

    if (c.requestBeforeSignal) {
      child.kill("SIGSTOP");
    }
    const clients = Array.from({ length: CLIENTS }, () => client(port));
    await Promise.all(clients.map((each) => each.connected));
    if (c.requestBeforeSignal) {
      clients.forEach((each) => each.send(request));
      // Written means handed to the kernel; on loopback the bytes are then in the service's
      // receive queue.
      await sleep(50);
      child.kill("SIGTERM");
      child.kill("SIGCONT");
    } else {
      child.kill("SIGTERM");
      await until("the stopping line", () => stderr.includes("stopping: answering the requests begun"), WAIT_MS, 10);
      clients.forEach((each) => each.send(request));
    }

    const outcomes = await Promise.all(clients.map((each) => each.outcome));
    const counted = {};
    for (const outcome of outcomes) {
      const key = outcome.startsWith("HTTP/") ? outcome.split("\r\n")[0] : outcome;
      counted[key] = (counted[key] ?? 0) + 1;
    }
    expect.equal("outcomes of the connections made before the signal", counted, { "HTTP/1.1 200 OK": CLIENTS });
    // A request the service answered before its loop took the signal (the signal and the queued
    // requests reach it together after SIGCONT) may keep its connection, which the service then closes
    // at the end of the drain; every answer logged after the stopping line says Connection: close.
    const beforeStopping = stderr.split("stopping: answering the requests begun")[0].split("\n")
      .filter((line) => line.startsWith("{") && line.includes('"/v1/verify"')).length;
    const kept = outcomes.filter((outcome) => outcome.startsWith("HTTP/") && !/\r\nConnection: close(\r\n|$)/i.test(outcome)).length;
    expect.that(`answers without Connection: close (${kept}) only among those logged before the stopping line (${beforeStopping})`,
      kept <= beforeStopping);
    const status = await Promise.race([exited, sleep(WAIT_MS).then(() => ({ code: "timeout" }))]);
    expect.equal("exit status", status.code, 0);
    expect.that(`drained fully: ${stderr.split("\n").filter((line) => line.includes("stop")).join(" | ")}`,
      /"stopped"/.test(stderr) && !stderr.includes("stopped at the drain timeout"));
    const answered = stderr.split("\n").filter((line) => line.startsWith("{")).map((line) => JSON.parse(line))
      .filter((entry) => entry.endpoint === "/v1/verify");
    expect.equal("answers logged", answered.length, CLIENTS);
  } finally {
    if (child.exitCode === null) {
      child.kill("SIGCONT");
      child.kill("SIGKILL");
    }
  }
  return expect.problems;
});
