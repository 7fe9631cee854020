#!/usr/bin/env bash
# Counts the instructions of verify calls with callgrind, in the optimised bench tree:
#   scripts/profile-verify.sh [OUT_DIR]
# prints the first call of a process and the steady state (half the difference between a process
# that makes three calls and one that makes one), and leaves both profiles in OUT_DIR (default
# build-bench/profile) for callgrind_annotate. BUILD_DIR overrides the tree as for run-bench.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build-bench}
out_dir=${1:-$build_dir/profile}
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUV_BUILD_BENCHMARKS=ON \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target zuv_bench zuv_image_from_file_preload
mkdir -p "$out_dir"
declare -A total
for calls in 1 3; do
    ZUV_PROFILE_IMAGE_DIR="$out_dir" LD_PRELOAD="$build_dir/bench/libzuv_image_from_file_preload.so" \
        valgrind --tool=callgrind --callgrind-out-file="$out_dir/verify-$calls.callgrind" \
        --toggle-collect='movra::zuv::enclave::verifyQuoteWithCollateral*' \
        "$build_dir/bench/zuv_bench" --benchmark_filter='EnclaveVerify/Plain$' --benchmark_min_time=0 \
        --benchmark_repetitions="$calls" >"$out_dir/verify-$calls.log" 2>&1
    total[$calls]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out_dir/verify-$calls.log")
done
echo "instructions, first call of a process: ${total[1]}"
echo "instructions, steady state: $(((total[3] - total[1]) / 2))"
