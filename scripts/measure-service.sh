#!/usr/bin/env bash
# Measures zuv-verifyd against the in-process bench at the same thread count (tests/js/load.mjs):
# the service and the bench pinned to SERVICE_CPUS, the generators to GENERATOR_CPUS, and prints one
# summary line: one request alone, the peak and its ratio to the bench's verify calls and to the
# request's whole work in process (appraisal and answer, without HTTP), the cores the service and
# the generator kept busy (a generator well below its cores is not what sets the rate), and p50 and
# p99 at a fixed 80 % of the peak. Pick cores that nothing else uses at the time (top, mpstat);
# the figures go into docs/performance.md, nothing here checks them.
# Usage: scripts/measure-service.sh [BUILD_DIR, default build] [SERVICE_CPUS] [GENERATOR_CPUS]
#   SERVICE_CPUS defaults to 4 cores and GENERATOR_CPUS to the 3 after them, at the end of the
#   machine's cores (8-11 and 12-14 on 15 cores).
# Environment: SECONDS_PER_PHASE (default 10), ACCEPT (json or ear, default json), WORKERS
# (the service's workers, default one per service core), IO_THREADS (default 1),
# PEAK_CONNECTIONS (per service core for the peak, default 4).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
cores=$(nproc)
if ((cores < 3)); then
    echo "measure-service: needs at least 3 cores (2 for the service, 1 for the generators); this machine has $cores" >&2
    exit 2
fi
service_count=$((cores >= 7 ? 4 : cores - 1))
generator_count=$((cores >= 7 ? 3 : 1))
first=$((cores - service_count - generator_count))
service_cpus="${2:-$first-$((first + service_count - 1))}"
generator_cpus="${3:-$((first + service_count))-$((cores - 1))}"
# The number of cores in a taskset list such as 8-11 or 0,2,4-5.
count_cpus() {
    local total=0 part
    IFS=, read -ra parts <<<"$1"
    for part in "${parts[@]}"; do
        if [[ "$part" == *-* ]]; then
            total=$((total + ${part#*-} - ${part%-*} + 1))
        else
            total=$((total + 1))
        fi
    done
    echo "$total"
}
threads=$(count_cpus "$service_cpus")
generators=$(count_cpus "$generator_cpus")
line=$(taskset -c "$generator_cpus" node "$root/tests/js/load.mjs" --verifyd "$build/tools/verifyd/zuv-verifyd" \
    --testpki "$build/tools/zuv-testpki" --sample "$build/sample" --bench "$build/bench/zuv_bench" \
    --seconds "${SECONDS_PER_PHASE:-10}" --threads "$threads" --service-workers "${WORKERS:-$threads}" \
    --io-threads "${IO_THREADS:-1}" --peak-connections "${PEAK_CONNECTIONS:-4}" --accept "${ACCEPT:-json}" \
    --service-cpus "$service_cpus" --generator-cpus "$generator_cpus" --workers "$generators" \
    --first-count 2000 --last-count 0 | tail -1)
echo "measure-service: $line"
