#!/usr/bin/env bash
# Counts the instructions of one zuv-verifyd request with callgrind: the service on one thread over
# a store of the sample's collateral, h2load sends the sample's quote 100 times and then, in a
# second process, 400 times at one connection; the difference over 300 is one request, without the
# start-up. Prints one line with it and the share of the FMSPC enclave call; with FORMAT ear the
# service signs its answers (a P-256 key made for the run, Accept: application/eat+jwt) and the
# line gives the request by part: the verify call, the result JSON (none: a signed answer is not
# also written as JSON), the EAR (its ES256 signature, and its claims, base64url and text, which an
# optimised build inlines into one function), the rest of the request handler (the request body's
# JSON and base64, the FMSPC cache, the appraisal besides the call), and the HTTP server's and the
# log's work around it.
# Usage: scripts/count-request-instructions.sh [BUILD_DIR, default build] [OUT_DIR] [FORMAT: json (default) or ear]
# The image is loaded through libzuv_image_from_file_preload.so (built in BUILD_DIR or in build),
# since valgrind reads no symbols from the sealed in-memory copy the host loads.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$build/request-profile}"
format="${3:-json}"
case "$format" in
json) accept="application/json" ;;
ear) accept="application/eat+jwt" ;;
*)
    echo "count-request-instructions: FORMAT is json or ear, not '$format'" >&2
    exit 2
    ;;
esac
preload="$build/bench/libzuv_image_from_file_preload.so"
[[ -f "$preload" ]] || preload="$root/build/bench/libzuv_image_from_file_preload.so"
collateral="$build/tools/collateral/zuv-collateral"
[[ -x "$collateral" ]] || collateral="$root/build/tools/collateral/zuv-collateral"
rm -rf "$out" && mkdir -p "$out"
"$collateral" --store "$out/store" import "$build/sample/collateral" >/dev/null
printf '{"quote":"%s"}' "$(base64 -w0 "$build/sample/quote.bin")" >"$out/body.json"
signing=()
if [[ "$format" == ear ]]; then
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$out/signing.pem" 2>/dev/null
    signing=(--signing-key "$out/signing.pem")
fi

# The inclusive count of the first function whose name holds the text NAME in a profile.
inclusive() {
    callgrind_annotate --inclusive=yes "$1" 2>/dev/null |
        awk -v name="$2" 'index($0, name) && /\]$/ && !found {gsub(",", "", $1); print $1; found = 1}'
}
# Its share of one request: the difference between the two runs over 300.
per_request() {
    local many few
    many=$(inclusive "$out/service-400.callgrind" "$1")
    few=$(inclusive "$out/service-100.callgrind" "$1")
    echo $(((${many:-0} - ${few:-0}) / 300))
}

declare -A total
for requests in 100 400; do
    log="$out/service-$requests.log"
    ZUV_PROFILE_IMAGE_DIR="$out" LD_PRELOAD="$preload" valgrind --tool=callgrind \
        --callgrind-out-file="$out/service-$requests.callgrind" \
        "$build/tools/verifyd/zuv-verifyd" --store "$out/store" --listen 127.0.0.1:0 --threads 1 --workers 1 \
        "${signing[@]}" -q 2>"$log" &
    service=$!
    url=""
    for _ in $(seq 600); do
        url=$(sed -n 's/.*"url":"\(http:[^"]*\)".*/\1/p' "$log")
        [[ -n "$url" ]] && break
        sleep 0.1
    done
    [[ -n "$url" ]] || { kill "$service"; echo "count-request-instructions: the service did not start: $(cat "$log")" >&2; exit 1; }
    h2load --h1 -n "$requests" -c 1 -m 1 -H 'content-type: application/json' -H "accept: $accept" -d "$out/body.json" \
        "$url/v1/verify" >"$out/h2load-$requests.txt"
    grep -q "$requests succeeded" "$out/h2load-$requests.txt" || { kill "$service"; cat "$out/h2load-$requests.txt" >&2; exit 1; }
    kill -TERM "$service"
    wait "$service" || true
    total[$requests]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log")
done
request=$(((total[400] - total[100]) / 300))
fmspc=$(per_request 'Enclave::fmspcAndCaType')
if [[ "$format" == json ]]; then
    awk -v r="$request" -v f="$fmspc" 'BEGIN {
        printf "instructions per request: %.2f M; FMSPC enclave call: %.2f M (%.1f %%)\n", r / 1e6, f / 1e6, 100 * f / r }'
    exit 0
fi
# callgrind counts the enclave's calls back into the host more than once in the inclusive counts of
# the functions above them, so the verify call is the request handler less the parts measured on
# their own outside it.
handler=$(per_request 'verifyd::handleRequest(')
verify=$(per_request 'host::Enclave::verifyQuote(')
json=$(per_request 'appraisal::buildResultJson')
sign=$(per_request 'appraisal::signEs256(')
ear=$(per_request 'appraisal::buildEar[abi:cxx11](movra::zuv::appraisal::Appraisal const&, movra::zuv::appraisal::EarSigningKey')
awk -v r="$request" -v h="$handler" -v v="$verify" -v j="$json" -v s="$sign" -v e="$ear" -v f="$fmspc" 'BEGIN {
    printf "instructions per signed request: %.2f M: verify call %.2f M (%.1f %%), result JSON %.3f M, EAR %.3f M " \
        "(%.1f %%; ES256 signature %.3f M, claims, base64url and the token %.3f M), FMSPC enclave call %.3f M, " \
        "request handler besides these %.3f M, HTTP server, log and the rest %.3f M (%.1f %%)\n",
        r / 1e6, v / 1e6, 100 * v / r, j / 1e6, e / 1e6, 100 * e / r, s / 1e6, (e - s) / 1e6, f / 1e6,
        (h - v - j - e - f) / 1e6, (r - h) / 1e6, 100 * (r - h) / r }'
