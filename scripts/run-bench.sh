#!/usr/bin/env bash
# Builds the performance bench in an optimised tree and runs it; the last line it prints is the
# summary (a verify call against 15 signature verifications, N threads against N x one thread).
#   scripts/run-bench.sh            full run (a few minutes)
#   scripts/run-bench.sh --short    one quick pass of every bench (under a minute), so the bench keeps working
# BUILD_DIR overrides the tree (default build-bench); extra arguments go to the bench program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build-bench}
short=0
if [[ ${1:-} == --short ]]; then
    short=1
    shift
fi
# Release at -O2: the optimised configuration the figures in docs/performance.md were taken with.
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUV_BUILD_BENCHMARKS=ON \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target zuv_bench
if ((short)); then
    exec "$build_dir/bench/zuv_bench" --benchmark_min_time=0.01 "$@"
fi
exec "$build_dir/bench/zuv_bench" --benchmark_min_time=1 "$@"
