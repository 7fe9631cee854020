#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for a bounded time, two at a time.
#
# Usage: scripts/run-fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR]
#   SECONDS_PER_TARGET  default 55: all fourteen targets finish within about seven minutes on two cores
#   BUILD_DIR           default build-fuzz in the repository
# Environment: ZUV_FUZZ_JOBS (targets at a time, default 2), ZUV_FUZZ_TARGETS (space-separated names,
# default all), ZUV_FUZZ_TIMEOUT (seconds for one input, default 10), ZUV_FUZZ_RSS_MB (default 2048).
#
# Prints one line per target with the executions reached, and exits non-zero when any target found
# a crash, a sanitizer report, a leak, a slow input or an out-of-memory input. The findings are kept
# under BUILD_DIR/fuzz/runs/<target>/artifacts/, the grown corpus under .../corpus/ (kept between
# runs), the full log in .../log.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-55}
build_dir=${2:-$root/build-fuzz}
jobs=${ZUV_FUZZ_JOBS:-2}
timeout=${ZUV_FUZZ_TIMEOUT:-10}
rss_mb=${ZUV_FUZZ_RSS_MB:-2048}
all_targets="fuzz_quote fuzz_certificate fuzz_crl fuzz_chain fuzz_tcbinfo fuzz_enclaveidentity fuzz_isodate
             fuzz_verifyquote fuzz_enclavecall fuzz_policy fuzz_inputforms fuzz_collateralforms
             fuzz_collateralbundle fuzz_verifyd_request"
targets=${ZUV_FUZZ_TARGETS:-$all_targets}

if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS_PER_TARGET] [BUILD_DIR]" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUV_BUILD_FUZZERS=ON -DZUV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target zuv_fuzzers --parallel "$(nproc)"

# The dictionary of each target: the fuzz/dict files it draws on, joined.
dictionaries_of() {
  case $1 in
    fuzz_quote) echo "pem.dict quote.dict" ;;
    fuzz_certificate | fuzz_crl | fuzz_chain) echo "pem.dict asn1.dict" ;;
    fuzz_tcbinfo | fuzz_enclaveidentity) echo "json.dict date.dict" ;;
    fuzz_isodate) echo "date.dict" ;;
    fuzz_verifyquote) echo "quote.dict pem.dict" ;;
    fuzz_enclavecall) echo "pem.dict asn1.dict json.dict date.dict quote.dict" ;;
    fuzz_policy) echo "policy.dict" ;;
    fuzz_inputforms) echo "json.dict date.dict" ;;
    fuzz_collateralforms) echo "pem.dict asn1.dict" ;;
    fuzz_collateralbundle) echo "json.dict pem.dict" ;;
    fuzz_verifyd_request) echo "json.dict date.dict policy.dict http.dict" ;;
    *) echo "unknown target $1" >&2; return 1 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local name=$1
  local work=$build_dir/fuzz/runs/$name
  mkdir -p "$work/corpus" "$work/artifacts"
  local dictionary=$work/dictionary
  : >"$dictionary"
  local part
  for part in $(dictionaries_of "$name"); do
    cat "$root/fuzz/dict/$part" >>"$dictionary"
  done
  # Seeds written by the build, committed seeds, or both.
  local seeds=()
  if [[ -d $build_dir/fuzz/corpus/$name ]]; then
    seeds+=("$build_dir/fuzz/corpus/$name")
  fi
  if [[ -d $root/fuzz/corpus/$name ]]; then
    seeds+=("$root/fuzz/corpus/$name")
  fi
  local status=0
  "$build_dir/fuzz/$name" "$work/corpus" "${seeds[@]}" \
    -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss_mb" -malloc_limit_mb="$rss_mb" \
    -error_exitcode=77 -timeout_exitcode=78 -dict="$dictionary" -artifact_prefix="$work/artifacts/" \
    -print_final_stats=1 -detect_leaks=1 >"$work/log" 2>&1 || status=$?
  local executions
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  local coverage
  coverage=$(grep -o 'cov: [0-9]*' "$work/log" | tail -n 1 | sed 's/cov: //')
  if [[ $status -eq 0 ]]; then
    printf '%-22s ok      %12s executions in %ss, coverage %s\n' "$name" "${executions:-?}" "$seconds" "${coverage:-?}"
  else
    printf '%-22s FAILED  %12s executions, exit %s; see %s\n' "$name" "${executions:-?}" "$status" "$work/log"
    grep -m 3 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' "$work/log" | sed 's/^/    /' || true
  fi
  return "$status"
}

failed=0
running=0
summaries=$(mktemp -d)
trap 'rm -rf "$summaries"' EXIT
for name in $targets; do
  (run_target "$name" >"$summaries/$name" 2>&1) &
  running=$((running + 1))
  if [[ $running -ge $jobs ]]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [[ $running -gt 0 ]]; do
  wait -n || failed=1
  running=$((running - 1))
done
for name in $targets; do
  cat "$summaries/$name"
done
if [[ $failed -ne 0 ]]; then
  echo "fuzzing found faults" >&2
  exit 1
fi
