#!/usr/bin/env bash
# Sets up, builds and runs the main job: zuv-verify verifies the build's sample quote against the
# build's sample collateral inside the verification enclave.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
sample="$root/build/sample"
set -x
"$root/build/tools/zuv-verify" verify "$sample/quote.bin" --collateral "$sample/collateral"
