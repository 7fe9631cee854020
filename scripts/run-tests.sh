#!/usr/bin/env bash
# Sets up, builds and runs every test: the suite in a normal build (and the bench once, briefly, so
# it keeps working), the suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# every fuzz target for a bounded time.
#   ZUV_FUZZ_SECONDS   seconds per fuzz target (default 55; 0 skips fuzzing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

echo "== normal build"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ln -sf build/compile_commands.json "$root/compile_commands.json"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"

echo "== bench, one short pass"
"$root/build/bench/zuv_bench" --benchmark_min_time=0.01 >"$root/build/bench-short.txt"
tail -n 1 "$root/build/bench-short.txt"

echo "== sanitizer build"
"$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DZUV_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs"

fuzz_seconds=${ZUV_FUZZ_SECONDS:-55}
if ((fuzz_seconds > 0)); then
  echo "== fuzzing, ${fuzz_seconds} s per target"
  "$root/scripts/run-fuzz.sh" "$fuzz_seconds" "$root/build-fuzz"
fi
