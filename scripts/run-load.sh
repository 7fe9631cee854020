#!/usr/bin/env bash
# A load run of zuv-verifyd on 127.0.0.1 with autocannon (tests/js, installed by scripts/setup.sh):
# a fleet's quotes at 1 connection and at four per thread, then one summary line.
# Usage: scripts/run-load.sh [SECONDS per phase, default 10] [BUILD_DIR, default build] [THREADS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-10}"
build="${2:-$root/build}"
extra=()
[[ -n "${3:-}" ]] && extra=(--threads "$3")
exec node "$root/tests/js/load.mjs" --verifyd "$build/tools/verifyd/zuv-verifyd" --testpki "$build/tools/zuv-testpki" \
  --sample "$build/sample" --seconds "$seconds" ${extra[@]+"${extra[@]}"}
