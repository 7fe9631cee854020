#!/usr/bin/env bash
# Measures zuv-verify verify-batch: the build's sample quote verified COUNT times in one run on JOBS
# threads (default: every core), and prints a summary line with the requests per second.
#   scripts/batch-throughput.sh [BUILD_DIR [COUNT [JOBS]]]     (default: build-bench, 20000, nproc)
# Build the tree first (scripts/run-bench.sh builds build-bench with zuv-verify in it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build-bench}
count=${2:-20000}
jobs=${3:-$(nproc)}
sample=$build_dir/sample
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
request="{\"quotePath\":\"$sample/quote.bin\",\"collateral\":\"$sample/collateral\",\"checkDate\":\"2026-01-01T00:00:00Z\"}"
for ((i = 0; i < count; i++)); do printf '%s\n' "$request"; done >"$scratch/requests.jsonl"
start=$(date +%s%N)
"$build_dir/tools/zuv-verify" verify-batch --jobs "$jobs" "$scratch/requests.jsonl" >"$scratch/results.jsonl" || true
end=$(date +%s%N)
accepted=$(grep -c '"accepted":true' "$scratch/results.jsonl" || true)
echo "batch: $count requests on $jobs threads in $(((end - start) / 1000000)) ms," \
    "$((count * 1000000000 / (end - start))) per second, $accepted accepted"
