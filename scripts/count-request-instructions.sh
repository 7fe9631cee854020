#!/usr/bin/env bash
# Counts the instructions of one zuv-verifyd request with callgrind: the service on one thread over
# a store of the sample's collateral, h2load sends the sample's quote 100 times and then, in a
# second process, 400 times at one connection; the difference over 300 is one request, without the
# start-up. Prints one line with it and the share of the FMSPC enclave call.
# Usage: scripts/count-request-instructions.sh [BUILD_DIR, default build] [OUT_DIR]
# The image is loaded through libzuv_image_from_file_preload.so (built in BUILD_DIR or in build),
# since valgrind reads no symbols from the sealed in-memory copy the host loads.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$build/request-profile}"
preload="$build/bench/libzuv_image_from_file_preload.so"
[[ -f "$preload" ]] || preload="$root/build/bench/libzuv_image_from_file_preload.so"
collateral="$build/tools/collateral/zuv-collateral"
[[ -x "$collateral" ]] || collateral="$root/build/tools/collateral/zuv-collateral"
rm -rf "$out" && mkdir -p "$out"
"$collateral" --store "$out/store" import "$build/sample/collateral" >/dev/null
printf '{"quote":"%s"}' "$(base64 -w0 "$build/sample/quote.bin")" >"$out/body.json"

declare -A total fmspc
for requests in 100 400; do
    log="$out/service-$requests.log"
    ZUV_PROFILE_IMAGE_DIR="$out" LD_PRELOAD="$preload" valgrind --tool=callgrind \
        --callgrind-out-file="$out/service-$requests.callgrind" \
        "$build/tools/verifyd/zuv-verifyd" --store "$out/store" --listen 127.0.0.1:0 --threads 1 --workers 1 -q 2>"$log" &
    service=$!
    url=""
    for _ in $(seq 600); do
        url=$(sed -n 's/.*"url":"\(http:[^"]*\)".*/\1/p' "$log")
        [[ -n "$url" ]] && break
        sleep 0.1
    done
    [[ -n "$url" ]] || { kill "$service"; echo "count-request-instructions: the service did not start: $(cat "$log")" >&2; exit 1; }
    h2load --h1 -n "$requests" -c 1 -m 1 -H 'content-type: application/json' -d "$out/body.json" "$url/v1/verify" \
        >"$out/h2load-$requests.txt"
    grep -q "$requests succeeded" "$out/h2load-$requests.txt" || { kill "$service"; cat "$out/h2load-$requests.txt" >&2; exit 1; }
    kill -TERM "$service"
    wait "$service" || true
    total[$requests]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log")
    fmspc[$requests]=$(callgrind_annotate --inclusive=yes "$out/service-$requests.callgrind" 2>/dev/null |
        awk '/Enclave::fmspcAndCaType/ && /\]$/ && !found {gsub(",", "", $1); print $1; found = 1}')
done
per_request=$(((total[400] - total[100]) / 300))
fmspc_per_request=$(((${fmspc[400]:-0} - ${fmspc[100]:-0}) / 300))
awk -v r="$per_request" -v f="$fmspc_per_request" 'BEGIN {
    printf "instructions per request: %.2f M; FMSPC enclave call: %.2f M (%.1f %%)\n", r / 1e6, f / 1e6, 100 * f / r }'
