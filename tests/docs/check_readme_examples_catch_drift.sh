#!/usr/bin/env bash
# Checks that run_readme_examples.sh fails on a README whose example has drifted from the tools: in
# a copy of the README, one option of the "zuv-verify --version" example is renamed, and the run
# must then fail with exactly that example reported.
#
# usage: check_readme_examples_catch_drift.sh README BUILD_DIR TOOL_DIR...
set -uo pipefail
readme=$1
shift
runner=$(dirname "$0")/run_readme_examples.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/readme-drift.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT

grep -qx '    zuv-verify --version' "$readme" || { echo "FAIL: $readme has no example line 'zuv-verify --version'"; exit 1; }
sed 's/^    zuv-verify --version$/    zuv-verify --versions/' "$readme" >"$scratch/README.md"
status=0
"$runner" "$scratch/README.md" "$@" >"$scratch/out" 2>&1 || status=$?
((status == 77)) && { cat "$scratch/out"; exit 77; }
failures=$(grep -c '^FAIL' "$scratch/out")
if ((status == 0 || failures != 1)) || ! grep -q '^FAIL: example at line [0-9]* (zuv-verify --versions)' "$scratch/out"; then
    echo "FAIL: a README example with an unknown option was not reported alone (exit $status, $failures failures):"
    cat "$scratch/out"
    exit 1
fi
echo "1 passed, 0 failed"
