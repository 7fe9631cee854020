// Verifications run on the service's workers, never on the threads that read and write: with one
// worker and one I/O thread, and many connections each waiting for a verification, /healthz and
// /metrics are answered while most of those verifications are still waiting for the worker.
// Asserted on order and state, not time: how many verification answers arrived before the
// /healthz and /metrics answers, and how many requests the service itself counts in flight then.
//   - "queued at once": the service is stopped (SIGSTOP) while the clients connect and send their
//     verifications, then /healthz and /metrics, and continued; a service that verifies on its
//     one I/O thread accepts each connection after the verifications of those before it, so it
//     answers /healthz only after nearly all of them;
//   - "a stream": every connection sends its next verification as soon as its answer arrives, and
//     /healthz and /metrics are asked several times in the middle of it.
// Every wait has a deadline.
import { spawn, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { CHECK_DATE, Expectations, bound, runCases, serviceTools, sleep, until } from "./tools.mjs";

const tools = serviceTools();

// Verifications outstanding at once, each on a connection of its own; one worker cannot finish half
// of them in the time one I/O thread takes to answer a /healthz. The service runs without the
// enclave's verify cache, so that each verification makes all its checks: with the cache, a quote
// of a platform seen before costs about a fifth of that.
const CONNECTIONS = 64;
const STREAM_ROUNDS = 5;
const WAIT_MS = bound(120_000);

// A kept-alive raw connection: ask(request) writes one request and resolves to its answer's status
// and body (the body framed by Content-Length), or rejects when the connection ends first or no
// answer has come within WAIT_MS.
function connection(port) {
  const socket = connect(port, "127.0.0.1");
  socket.setNoDelay(true);
  let received = Buffer.alloc(0);
  let waiting = null;
  const fail = (why) => {
    if (waiting) {
      const { reject, timer } = waiting;
      waiting = null;
      clearTimeout(timer);
      reject(new Error(why));
    }
  };
  socket.on("data", (data) => {
    received = Buffer.concat([received, data]);
    const headEnd = received.indexOf("\r\n\r\n");
    if (!waiting || headEnd < 0) {
      return;
    }
    const head = received.subarray(0, headEnd).toString("latin1");
    const length = Number(/\r\ncontent-length: *(\d+)/i.exec(head)?.[1] ?? 0);
    if (received.length < headEnd + 4 + length) {
      return;
    }
    const body = received.subarray(headEnd + 4, headEnd + 4 + length).toString("utf8");
    received = received.subarray(headEnd + 4 + length);
    const { resolve, timer } = waiting;
    waiting = null;
    clearTimeout(timer);
    resolve({ status: Number(/^HTTP\/1\.1 (\d+)/.exec(head)?.[1] ?? 0), body });
  });
  socket.on("error", (error) => fail(error.code ?? error.message));
  socket.on("close", () => fail("closed before the answer"));
  const connected = new Promise((resolve, reject) => {
    socket.on("connect", resolve);
    socket.on("error", reject);
  });
  const ask = (request) =>
    new Promise((resolve, reject) => {
      waiting = { resolve, reject, timer: setTimeout(() => socket.destroy(), WAIT_MS) };
      socket.write(request);
    });
  return { connected, ask, close: () => socket.destroy() };
}

const get = (path) => `GET ${path} HTTP/1.1\r\nHost: x\r\n\r\n`;

function inFlightOf(metrics) {
  return Number(/^zuv_verifyd_requests_in_flight (\d+)$/m.exec(metrics)?.[1] ?? -1);
}

const cases = [
  { name: "queued at once: /healthz and /metrics are answered before most of the verifications", stream: false },
  { name: "a stream from many connections: /healthz and /metrics never wait for it", stream: true },
];

await runCases(cases, async (c, scratch) => {
  const expect = new Expectations();
  const store = join(scratch.path, "store");
  const imported = spawnSync(tools.collateral, ["--store", store, "import", join(tools.sample, "collateral")], { timeout: WAIT_MS });
  expect.equal("store import", imported.status, 0);
  const body = JSON.stringify({ quote: readFileSync(join(tools.sample, "quote.bin")).toString("base64"), checkDate: CHECK_DATE });
  const verify = `POST /v1/verify HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n${body}`;

  const child = spawn(tools.verifyd, ["--store", store, "--listen", "127.0.0.1:0", "--threads", "1", "--workers", "1",
    "--max-in-flight", String(4 * CONNECTIONS), "--no-verify-cache", "-q"], { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const clients = [];
  try {
    await until("the listening line", () => /listening on http:\/\/127\.0\.0\.1:\d+/.test(stderr), WAIT_MS, 5);
    const port = Number(/listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(stderr)[1]);
    let verified = 0;
    const statuses = {};
    const counted = (answer) => {
      verified += 1;
      statuses[answer.status] = (statuses[answer.status] ?? 0) + 1;
      return answer;
    };

    if (!c.stream) {
      child.kill("SIGSTOP");
      const verifiers = Array.from({ length: CONNECTIONS }, () => connection(port));
      await Promise.all(verifiers.map((each) => each.connected));
      const answers = verifiers.map((each) => each.ask(verify).then(counted));
      // Connected after every verifier, so that it is accepted after them.
      const health = connection(port);
      const metrics = connection(port);
      await Promise.all([health.connected, metrics.connected]);
      clients.push(...verifiers, health, metrics);
      const healthAnswer = health.ask(get("/healthz")).then((answer) => ({ ...answer, verifiedBefore: verified }));
      const metricsAnswer = metrics.ask(get("/metrics")).then((answer) => ({ ...answer, verifiedBefore: verified }));
      // Written means handed to the kernel; on loopback the bytes are then in the service's queue.
      await sleep(50);
      child.kill("SIGCONT");
      const [healthz, metricsz] = await Promise.all([healthAnswer, metricsAnswer]);
      await Promise.all(answers);
      expect.equal("/healthz status", healthz.status, 200);
      expect.equal("/metrics status", metricsz.status, 200);
      expect.that(`/healthz answered after ${healthz.verifiedBefore} of ${CONNECTIONS} verifications, expected fewer than half`,
        healthz.verifiedBefore < CONNECTIONS / 2);
      expect.that(`/metrics answered after ${metricsz.verifiedBefore} of ${CONNECTIONS} verifications, expected fewer than half`,
        metricsz.verifiedBefore < CONNECTIONS / 2);
      expect.that(`/metrics counted ${inFlightOf(metricsz.body)} requests in flight, expected at least half of ${CONNECTIONS}`,
        inFlightOf(metricsz.body) >= CONNECTIONS / 2);
      expect.equal("verification statuses", statuses, { 200: CONNECTIONS });
      return expect.problems;
    }

    // Each verifier asks again as soon as it is answered, until told to stop.
    let streaming = true;
    const verifiers = Array.from({ length: CONNECTIONS }, () => connection(port));
    clients.push(...verifiers);
    await Promise.all(verifiers.map((each) => each.connected));
    const loops = verifiers.map(async (each) => {
      while (streaming) {
        counted(await each.ask(verify));
      }
    });
    const probe = connection(port);
    clients.push(probe);
    await probe.connected;
    await until("the first answers of the stream", () => verified >= CONNECTIONS, WAIT_MS, 5);
    for (let round = 0; round < STREAM_ROUNDS; ++round) {
      for (const path of ["/healthz", "/metrics"]) {
        const before = verified;
        const answer = await probe.ask(get(path));
        const during = verified - before;
        expect.equal(`round ${round} ${path} status`, answer.status, 200);
        expect.that(`round ${round}: ${during} verifications answered while ${path} waited, expected fewer than half of ${CONNECTIONS}`,
          during < CONNECTIONS / 2);
        if (path === "/metrics") {
          expect.that(`round ${round}: /metrics counted ${inFlightOf(answer.body)} requests in flight, expected at least half of ${CONNECTIONS}`,
            inFlightOf(answer.body) >= CONNECTIONS / 2);
        }
      }
    }
    streaming = false;
    await Promise.all(loops);
    expect.equal("every verification answered 200", Object.keys(statuses), ["200"]);
  } finally {
    clients.forEach((each) => each.close());
    if (child.exitCode === null) {
      child.kill("SIGCONT");
      child.kill("SIGKILL");
    }
  }
  return expect.problems;
});
