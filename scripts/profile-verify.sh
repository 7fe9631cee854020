#!/usr/bin/env bash
# Counts the instructions of verify calls with callgrind, in the optimised bench tree:
#   scripts/profile-verify.sh [OUT_DIR]
# prints the first call of a process and three steady states (half the difference between a process
# that makes three calls and one that makes one): with the verify cache, a new quote of a platform
# seen before (other report data, the same attestation key and collateral) and the same quote
# again; and the same quote with the cache off. It leaves the profiles in OUT_DIR (default
# build-bench/profile) for callgrind_annotate. BUILD_DIR overrides the tree as for run-bench.sh,
# PARALLEL the number of build jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build-bench}
out_dir=${1:-$build_dir/profile}
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUV_BUILD_BENCHMARKS=ON \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
cmake --build "$build_dir" --parallel "${PARALLEL:-$(nproc)}" --target zuv_bench zuv_image_from_file_preload
mkdir -p "$out_dir"
# state name -> the bench run that calls the enclave in that state, one call per repetition.
states=(new-quote same-quote no-cache)
declare -A run=(
    [new-quote]='EnclaveVerify/NewQuoteOfSeenPlatform$'
    [same-quote]='EnclaveVerify/Plain$'
    [no-cache]='EnclaveVerify/NoVerifyCache$'
)
declare -A total
for state in "${states[@]}"; do
    for calls in 1 3; do
        ZUV_PROFILE_IMAGE_DIR="$out_dir" LD_PRELOAD="$build_dir/bench/libzuv_image_from_file_preload.so" \
            valgrind --tool=callgrind --callgrind-out-file="$out_dir/verify-$state-$calls.callgrind" \
            --toggle-collect='movra::zuv::enclave::verifyQuoteWithCollateral*' \
            "$build_dir/bench/zuv_bench" --benchmark_filter="${run[$state]}" --benchmark_min_time=0 \
            --benchmark_repetitions="$calls" >"$out_dir/verify-$state-$calls.log" 2>&1
        total[$state-$calls]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out_dir/verify-$state-$calls.log")
    done
done
steady() { echo $(((total[$1-3] - total[$1-1]) / 2)); }
echo "instructions, first call of a process: ${total[same-quote-1]}"
echo "instructions, steady state, verify cache on, a new quote of a seen platform: $(steady new-quote)"
echo "instructions, steady state, verify cache on, the same quote again: $(steady same-quote)"
echo "instructions, steady state, verify cache off: $(steady no-cache)"
