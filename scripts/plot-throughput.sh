#!/usr/bin/env bash
# Verify calls per second against threads, with the verify cache and without, beside the same
# machine's independent ECDSA verification loops on the same cores, drawn as an SVG (gnuplot).
# The last line printed is the summary.
#   scripts/plot-throughput.sh [OUT.svg]     default docs/throughput.svg
# CPUS pins the bench (a taskset list, e.g. CPUS=6-13: threads 1, 2, 4 and 8); BUILD_DIR as in
# scripts/run-bench.sh. Measure on a machine doing nothing else: the figures are the machine's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/throughput.svg}
build_dir=${BUILD_DIR:-$root/build-bench}
command -v gnuplot >/dev/null || { echo "gnuplot is not installed (Debian: apt-get install gnuplot-nox)" >&2; exit 2; }
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUV_BUILD_BENCHMARKS=ON \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target zuv_bench >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pin=()
[[ -n ${CPUS:-} ]] && pin=(taskset -c "$CPUS")
"${pin[@]}" "$build_dir/bench/zuv_bench" --benchmark_min_time=1 --benchmark_out="$scratch/bench.json" \
    --benchmark_out_format=json \
    --benchmark_filter='^(EnclaveVerifyThreads/DatePerSecond|EnclaveVerifyThreads/NoVerifyCache|Floor/IndependentLoopsThreads)/' \
    > /dev/null
python3 - "$scratch/bench.json" "$scratch/points.dat" > "$scratch/summary" <<'PY'
import json, sys
rows = {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    name = run["name"].split("/")
    # Real time per iteration of all the threads together: its inverse is the calls per second.
    scale = {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1}[run["time_unit"]]
    rows.setdefault(name[1], {})[run["threads"]] = scale / run["real_time"]
threads = sorted(rows["DatePerSecond"])
with open(sys.argv[2], "w") as out:
    out.write("# threads  cache  no-cache  ecdsa-loops\n")
    for t in threads:
        out.write(f"{t} {rows['DatePerSecond'][t]:.0f} {rows['NoVerifyCache'][t]:.0f} {rows['IndependentLoopsThreads'][t]:.0f}\n")
def scaling(row):
    return row[threads[-1]] / (threads[-1] * row[threads[0]])
print(f"throughput: threads {threads[0]}..{threads[-1]}: with the cache {rows['DatePerSecond'][threads[0]]:.0f} -> "
      f"{rows['DatePerSecond'][threads[-1]]:.0f} calls/s (scaling {scaling(rows['DatePerSecond']):.2f}), without "
      f"{rows['NoVerifyCache'][threads[0]]:.0f} -> {rows['NoVerifyCache'][threads[-1]]:.0f} "
      f"({scaling(rows['NoVerifyCache']):.2f}); independent ECDSA loops {rows['IndependentLoopsThreads'][threads[0]]:.0f} -> "
      f"{rows['IndependentLoopsThreads'][threads[-1]]:.0f} verifications/s ({scaling(rows['IndependentLoopsThreads']):.2f})")
PY
gnuplot <<GP
set terminal svg size 760,520 font "sans,12" background rgb "white"
set output "$out"
set title "Verify calls per second against threads"
set xlabel "threads"
set ylabel "per second"
set key outside bottom center horizontal maxrows 2
set grid
set logscale x 2
set logscale y 10
set xrange [0.9:10]
set format y "%.0f"
set xtics (1, 2, 4, 8, 16)
plot "$scratch/points.dat" using 1:2 with linespoints lw 2 title "verify calls, with the cache", \
     "" using 1:3 with linespoints lw 2 title "verify calls, without the cache", \
     "" using 1:4 with lines dashtype 2 title "ECDSA verifications (one per cached call)", \
     "" using 1:(\$4/9) with lines dashtype 3 title "ECDSA verifications / 9 (an uncached call's)"
GP
echo "wrote $out"
cat "$scratch/summary"
