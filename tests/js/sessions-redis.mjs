// Two zuv-verifyd replicas sharing their sessions through a redis-server that this check starts on a
// free port of 127.0.0.1 (as tests/js/replicas.mjs starts nginx): a session made on one replica is
// answered on the other, a replay is refused on both, the session's key lives for its lifetime, and
// with Redis gone the session endpoints answer 503 and /readyz says why while /v1/verify verifies;
// Redis back, both recover. Every answer is held against the API document (docs/openapi.yaml).
// Skipped (77) when redis-server is not installed.
import { spawn, spawnSync } from "node:child_process";
import { connect, createServer } from "node:net";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { ApiDocument, DocumentedAnswers } from "./openapi.mjs";
import { Scratch, bound, importOrSkip, sleep } from "./tools.mjs";
import {
  STARTUP_MS, base64Url, documentedAnswersCheck, earOf, makeFixture, runChecks, sessionClient, startService,
} from "./session-tools.mjs";

const jose = await importOrSkip("jose");
const { values: tools } = parseArgs({
  options: Object.fromEntries(["verifyd", "collateral", "sample", "bound-set", "redis", "openapi"].map((n) => [n, { type: "string" }])),
});
if (spawnSync(tools.redis, ["--version"]).error) {
  console.log("skipped: redis-server is not installed (scripts/setup.sh installs it)");
  process.exit(77);
}
const LIFETIME_S = 30;

const documented = new DocumentedAnswers(await ApiDocument.load(tools.openapi ?? join(import.meta.dirname, "../../docs/openapi.yaml")));
const { answer, call, newSession } = sessionClient(documented);

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Commands in Redis's protocol, pipelined on a connection of their own; the last reply (each is one
// line for these commands), or "" when Redis does not answer within the bound.
function redisReply(port, commands) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    let received = "";
    const timer = setTimeout(() => socket.destroy(), bound(2_000));
    const encoded = commands.map((words) => `*${words.length}\r\n${words.map((w) => `$${Buffer.byteLength(w)}\r\n${w}\r\n`).join("")}`);
    socket.on("connect", () => socket.write(encoded.join("")));
    socket.on("data", (data) => {
      received += data;
      if (received.split("\r\n").length > commands.length) {
        socket.end();
      }
    });
    socket.on("error", () => {});
    socket.on("close", () => {
      clearTimeout(timer);
      resolve(received.split("\r\n")[commands.length - 1] ?? "");
    });
  });
}

async function startRedis(port) {
  const child = spawn(tools.redis, ["--port", String(port), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no"], { stdio: "ignore" });
  for (const deadline = Date.now() + STARTUP_MS; Date.now() < deadline; await sleep(50)) {
    if ((await redisReply(port, [["PING"]])) === "+PONG") {
      return child;
    }
  }
  child.kill("SIGKILL");
  throw new Error("redis-server did not answer PING");
}

// Polls what() until it holds, bounded; true when it did.
async function eventually(what) {
  for (const deadline = Date.now() + bound(10_000); Date.now() < deadline; await sleep(100)) {
    if (await what()) {
      return true;
    }
  }
  return false;
}

const scratch = new Scratch();
const children = [];
let code = 1;
try {
  const f = makeFixture(tools, scratch.path);
  const redisPort = await freePort();
  let redis = await startRedis(redisPort);
  children.push(redis);
  const args = ["--store", f.store, "--signing-key", f.keyFile, "--sessions", `redis://127.0.0.1:${redisPort}/1`,
    "--session-lifetime", String(LIFETIME_S)];
  const replicas = [await startService(tools.verifyd, args), await startService(tools.verifyd, args)];
  children.push(...replicas.map((r) => r.child));
  const [one, other] = replicas.map((r) => r.url);

  code = await runChecks([
    {
      name: "a session made on one replica is answered on the other, and a replay is refused on both",
      check: async (e) => {
        const made = await newSession(one, `?nonce=${base64Url(f.nonce)}`);
        e.equal("newSession", made.status, 201);
        const location = made.headers.get("location");
        e.equal("read on the other", (await call(other, location)).json?.state, "waiting");
        const id = location.split("/").pop();
        const ttl = Number((await redisReply(redisPort, [["SELECT", "1"], ["TTL", `zuv-verifyd:session:${id}`]])).slice(1));
        e.that(`the key's TTL ${ttl} is the session's lifetime`, ttl > 0 && ttl <= LIFETIME_S);
        const answered = await answer(other, location, f.boundQuote);
        e.equal("answered on the other", [answered.status, answered.json?.state], [200, "complete"]);
        const { claims, enclave } = await earOf(jose, answered.json.result, f.publicKey);
        e.equal("eat_nonce", claims.eat_nonce, f.nonce.toString("base64"));
        e.equal("ear_status", enclave.ear_status, "affirming");
        e.equal("replay on the first", (await answer(one, location, f.boundQuote)).status, 409);
        e.equal("replay on the other", (await answer(other, location, f.boundQuote)).status, 409);
        e.equal("the first reads the result", (await call(one, location)).json?.result, answered.json.result);
        e.equal("DELETE on the first", (await call(one, location, { method: "DELETE" })).status, 204);
        e.equal("gone on the other", (await call(other, location)).status, 404);
      },
    },
    {
      name: "answers sent to both replicas at once: one result, the rest 409",
      check: async (e) => {
        const made = await newSession(other, `?nonce=${base64Url(f.nonce)}`);
        const location = made.headers.get("location");
        const answers = await Promise.all([one, other, one, other].map((base) => answer(base, location, f.boundQuote)));
        e.equal("statuses", answers.map((a) => a.status).sort(), [200, 409, 409, 409]);
      },
    },
    {
      name: "Redis gone: sessions 503 and /readyz says why, /v1/verify verifies; Redis back: both recover",
      check: async (e) => {
        redis.kill("SIGKILL");
        await new Promise((resolve) => redis.on("exit", resolve));
        const refused = await newSession(one);
        e.equal("newSession", refused.status, 503);
        e.that(`says why: ${refused.json?.error}`, /^sessions: .*Redis at redis:\/\/127\.0\.0\.1:\d+\/1/.test(refused.json?.error ?? ""));
        const notReady = await eventually(async () => {
          const ready = await call(other, "/readyz");
          return ready.status === 503 && ready.json?.error.startsWith("sessions: ");
        });
        e.that("/readyz of the other replica says the sessions cannot be kept", notReady);
        const verified = await call(one, "/v1/verify", { method: "POST", headers: { "content-type": "application/octet-stream" }, body: f.boundQuote });
        e.equal("/v1/verify", [verified.status, verified.json?.accepted], [200, true]);

        redis = await startRedis(redisPort);
        children.push(redis);
        e.that("/readyz is 200 again", await eventually(async () => (await call(other, "/readyz")).status === 200));
        e.equal("newSession again", (await newSession(one)).status, 201);
      },
    },
    documentedAnswersCheck(documented, 15),
  ]);

} catch (error) {
  console.log(`FAILED: ${error.stack}`);
  code = 1;
} finally {
  for (const child of children) {
    child.kill("SIGKILL");
  }
  await sleep(200);
  scratch.remove();
}
process.exit(code);
