#!/usr/bin/env bash
# A load run of zuv-verifyd on 127.0.0.1 (tests/js/load.mjs): the service with THREADS workers (and one
# I/O thread for every eight of them) pinned to the first THREADS cores, the load generators (autocannon, h2load) pinned
# to the others, and the in-process bench pinned as the service is; prints one summary line: throughput against the bench
# at the same thread count, p99 at a fixed 80 % of the peak rate against one request's mean, and the
# service's resident memory after 10 000 and 200 000 requests. Takes a few minutes.
# Usage: scripts/run-load.sh [SECONDS per phase, default 10] [BUILD_DIR, default build]
#                            [THREADS, default half the cores] [GENERATOR_THREADS, default 4]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-10}"
build="${2:-$root/build}"
cores=$(nproc)
threads="${3:-$(((cores + 1) / 2))}"
workers="${4:-4}"
if ((threads >= cores)); then
  echo "run-load: THREADS ($threads) must leave at least one of the $cores cores to the load generators" >&2
  exit 2
fi
service_cpus="0-$((threads - 1))"
generator_cpus="$threads-$((cores - 1))"
exec taskset -c "$generator_cpus" node "$root/tests/js/load.mjs" --verifyd "$build/tools/verifyd/zuv-verifyd" \
  --testpki "$build/tools/zuv-testpki" --sample "$build/sample" --bench "$build/bench/zuv_bench" \
  --seconds "$seconds" --threads "$threads" --service-cpus "$service_cpus" --generator-cpus "$generator_cpus" \
  --workers "$workers"
