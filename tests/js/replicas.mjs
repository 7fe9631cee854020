// Two zuv-verifyd replicas behind nginx (deploy/nginx-replicas.conf, ports moved to free ones of
// 127.0.0.1) under an autocannon run; one replica is killed with SIGKILL mid-run and restarted.
// Prints one summary line; exits 1 when any request failed.
import { spawn, spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Scratch, bound, importOrSkip, sleep } from "./tools.mjs";

const autocannon = (await importOrSkip("autocannon")).default;
const { values } = parseArgs({
  options: {
    verifyd: { type: "string" },
    testpki: { type: "string" },
    sample: { type: "string" },
    config: { type: "string" },
    nginx: { type: "string", default: "nginx" },
    seconds: { type: "string", default: "6" },
  },
});
if (spawnSync(values.nginx, ["-v"]).error) {
  console.log("skipped: nginx is not installed (scripts/setup.sh installs it)");
  process.exit(77);
}
const seconds = Number(values.seconds);

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function startReplica(store, port) {
  const child = spawn(values.verifyd, ["--store", store, "--listen", `127.0.0.1:${port}`, "--threads", "2"], { stdio: ["ignore", "ignore", "pipe"] });
  return new Promise((resolve, reject) => {
    let stderr = "";
    const timer = setTimeout(() => reject(new Error(stderr)), bound(10_000));
    child.stderr.on("data", (chunk) => {
      stderr = (stderr + chunk).slice(-4096);
      if (stderr.includes("\"event\":\"listening\"")) {
        clearTimeout(timer);
        child.stderr.resume();
        resolve(child);
      }
    });
  });
}

const scratch = new Scratch();
const children = [];
try {
  const fleet = join(scratch.path, "fleet");
  const made = spawnSync(values.testpki, ["--fleet", "4", "--out", fleet, "--root-ca", join(values.sample, "trusted_root_ca.pem"),
    "--root-key", join(values.sample, "keys/root_ca.key.pem")], { encoding: "utf8" });
  if (made.status !== 0) {
    throw new Error(made.stderr);
  }
  const store = join(fleet, "service");
  const quotes = [1, 2, 3, 4].map((i) => readFileSync(join(fleet, `platform-${i}`, "quote.bin")));
  const [front, first, second] = [await freePort(), await freePort(), await freePort()];
  const config = readFileSync(values.config, "utf8")
    .replaceAll("127.0.0.1:8399", `127.0.0.1:${front}`)
    .replaceAll("127.0.0.1:8401", `127.0.0.1:${first}`)
    .replaceAll("127.0.0.1:8402", `127.0.0.1:${second}`)
    .replace("worker_processes auto;", "worker_processes 2;");
  writeFileSync(join(scratch.path, "nginx.conf"), config);
  const replicas = [await startReplica(store, first), await startReplica(store, second)];
  children.push(...replicas);
  const nginx = spawn(values.nginx, ["-p", scratch.path, "-c", join(scratch.path, "nginx.conf"), "-e", join(scratch.path, "error.log"),
    "-g", `daemon off; pid ${join(scratch.path, "nginx.pid")};`], { stdio: "ignore" });
  children.push(nginx);
  await sleep(500);

  const load = autocannon({
    url: `http://127.0.0.1:${front}/v1/verify`,
    connections: 8,
    duration: seconds,
    requests: quotes.map((quote) => ({ method: "POST", headers: { "content-type": "application/octet-stream" }, body: quote })),
  });
  await sleep((seconds * 1000) / 3);
  replicas[0].kill("SIGKILL");
  await sleep((seconds * 1000) / 6);
  children.push(await startReplica(store, first));
  const result = await load;
  const failed = result.errors + result.non2xx + result.timeouts;
  console.log(`replicas: ${result.requests.total} requests through nginx, one replica killed and restarted: ` +
    `${failed} failed, ${Math.round(result.requests.average)} req/s, p99 ${result.latency.p99} ms`);
  process.exitCode = failed === 0 && result.requests.total > 0 ? 0 : 1;
  if (process.exitCode !== 0) {
    console.log(readFileSync(join(scratch.path, "error.log"), "utf8").split("\n").slice(0, 5).join("\n"));
  }
} finally {
  // nginx's master stops its workers on SIGQUIT; a SIGKILL would leave them behind.
  for (const child of children) {
    child.kill(child.spawnfile === values.nginx ? "SIGQUIT" : "SIGKILL");
  }
  await sleep(300);
  scratch.remove();
}
