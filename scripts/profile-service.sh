#!/usr/bin/env bash
# Samples where zuv-verifyd spends its processor time under load: the service runs under
# `perf record -e cpu-clock` (Debian's linux-perf; a timer, so it works where the machine has no hardware counters) on
# THREADS I/O threads and THREADS workers pinned to the first THREADS cores, autocannon drives it from the other cores for
# SECONDS, and the top entries of the flat and of the inclusive profile are printed.
#   scripts/profile-service.sh [BUILD_DIR, default build] [THREADS, default half the cores] [SECONDS, default 10]
# The profile stays in BUILD_DIR/profile-service/perf.data for `perf report`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cores=$(nproc)
threads="${2:-$(((cores + 1) / 2))}"
seconds="${3:-10}"
if ((threads >= cores)); then
  echo "profile-service: THREADS must leave at least one core of $cores to the load generator" >&2
  exit 2
fi
out="$build/profile-service"
mkdir -p "$out"
scratch=$(mktemp -d)
service_pid=
cleanup() {
  [[ -n "$service_pid" ]] && kill -INT "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# The sample's quote over a store of its collateral: a verification that succeeds.
"$build/tools/collateral/zuv-collateral" --store "$scratch/store" import "$build/sample/collateral" >/dev/null
port=$((20000 + RANDOM % 20000))
# The preloaded library makes the enclave image load from a file copy, whose symbols perf can read.
ZUV_PROFILE_IMAGE_DIR="$scratch" LD_PRELOAD="$build/bench/libzuv_image_from_file_preload.so" \
  taskset -c "0-$((threads - 1))" perf record -e cpu-clock -F 1000 --call-graph dwarf,16384 -o "$out/perf.data" -- \
  "$build/tools/verifyd/zuv-verifyd" --store "$scratch/store" --listen "127.0.0.1:$port" \
  --threads "$threads" --workers "$threads" --max-in-flight 4096 --max-connections 4096 2>"$scratch/service.log" &
service_pid=$!
for _ in $(seq 100); do grep -q '"event":"listening"' "$scratch/service.log" 2>/dev/null && break; sleep 0.1; done
taskset -c "$threads-$((cores - 1))" node --input-type=module -e "
import autocannon from '$root/tests/js/node_modules/autocannon/autocannon.js';
import { readFileSync } from 'node:fs';
const requests = [{ method: 'POST', headers: { 'content-type': 'application/json' },
  body: JSON.stringify({ quote: readFileSync('$build/sample/quote.bin').toString('base64') }) }];
const result = await autocannon({ url: 'http://127.0.0.1:$port/v1/verify', connections: $threads * 4, workers: 4, duration: $seconds, requests });
console.log('profile-service: ' + Math.round(result.requests.average) + ' req/s, ' + (result.errors + result.non2xx) + ' errors');
"
kill -INT "$service_pid"
wait "$service_pid" 2>/dev/null || true
service_pid=
echo "profile-service: flat (self), top entries"
perf report -i "$out/perf.data" --no-children --sort dso,symbol -g none --stdio 2>/dev/null | grep -E '^ +[0-9]' | head -25
echo "profile-service: inclusive (children), top entries"
perf report -i "$out/perf.data" --children --sort symbol --stdio 2>/dev/null | grep -E '^ +[0-9]' | head -40
