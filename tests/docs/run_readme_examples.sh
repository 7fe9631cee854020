#!/usr/bin/env bash
# Runs the shell examples of the README against a build tree, so that a command line shown there
# cannot drift from the tools.
#
# An example is an indented code block preceded by the HTML comment "<!-- example -->" (invisible
# in the rendered README), and optionally by comments "<!-- prints: REGEX -->", each an extended
# regular expression that some line of the block's standard output must match:
#
#     <!-- example -->
#     <!-- prints: ^decision +accepted$ -->
#
#         zuv-verify verify build/sample/quote.bin --collateral build/sample/collateral
#
# Each block runs with bash (errexit, nounset, pipefail) in a scratch folder of its own holding a link
# "build" to the build tree, with the build's tools first on PATH, bounded in time; it passes when
# it exits 0 and prints what its comments say. "127.0.0.1:8399" in a block is replaced by a free
# loopback port; a command started in the background is awaited until that port answers, and
# whatever the block left running is stopped by its pid with SIGTERM and must then exit 0.
#
# A block that uses a part the build may leave out says so with "<!-- needs: PART -->" after its
# marker ("python-package"); it is skipped, and said to be, unless ZUV_README_PARTS (space-separated)
# names that part.
#
# usage: run_readme_examples.sh README BUILD_DIR TOOL_DIR...
set -uo pipefail

if (($# < 3)); then
    echo "usage: $0 README BUILD_DIR TOOL_DIR..." >&2
    exit 2
fi
readme=$1
build_dir=$(cd "$2" && pwd) || exit 2
shift 2
tool_path=""
for dir in "$@"; do
    tool_path+="$(cd "$dir" && pwd):" || exit 2
done
readonly block_seconds=${ZUV_README_EXAMPLE_SECONDS:-60}
readonly readme_port=127.0.0.1:8399

missing=()
for command in timeout base64 basenc curl jq openssl; do
    command -v "$command" >/dev/null || missing+=("$command")
done
if ((${#missing[@]})); then
    echo "skipped: the README's examples use ${missing[*]}, not installed (scripts/setup.sh installs them)"
    exit 77
fi

scratch_root=$(mktemp -d "${TMPDIR:-/tmp}/readme-examples.XXXXXX") || exit 2
trap 'rm -rf "$scratch_root"' EXIT

# Prints a loopback port that nothing listens on (no listener answers a connection to it), below the
# kernel's ephemeral range: the suite's load tests open thousands of connections whose local ports
# come from that range, and any of them could take a port picked inside it.
read -r ephemeral_low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || ephemeral_low=32768
((ephemeral_low > 11000)) || ephemeral_low=32768
free_port() {
    local port
    for _ in $(seq 1 50); do
        port=$((10000 + RANDOM % (ephemeral_low - 10000)))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

# The helpers that a block's script gets before its own lines: started records a background
# command's pid and waits for the block's port; stop_started ends whatever is still running.
block_prelude() {
    cat <<'EOF'
set -euo pipefail
readme_pids=()
started() {
    readme_pids+=("$1")
    for _ in $(seq 1 200); do
        kill -0 "$1" 2>/dev/null || { echo "example: the command started in the background exited" >&2; return 1; }
        (exec 3<>"/dev/tcp/127.0.0.1/$README_PORT") 2>/dev/null && return 0
        sleep 0.05
    done
    echo "example: nothing listens on 127.0.0.1:$README_PORT after 10 s" >&2
    return 1
}
stop_started() {
    local status=0 pid code
    for pid in ${readme_pids[@]+"${readme_pids[@]}"}; do
        kill -TERM "$pid" 2>/dev/null || true
        code=0
        wait "$pid" || code=$?
        if ((code != 0)); then
            echo "example: the background command (pid $pid) exited $code, where a stop by SIGTERM exits 0" >&2
            status=1
        fi
    done
    return "$status"
}
trap 'stop_started || exit 1' EXIT
EOF
}

passed=0
failed=0
skipped=0
needs=""
block=0
line_number=0
pending=""       # line number of a marker whose block has not started yet
expectations=()
code=""
in_block=0

run_block() {
    local marker_line=$1 script_text=$2
    shift 2
    local expected=("$@")
    block=$((block + 1))
    local dir port status attempt
    # The free port is only free when it was picked: another test running beside this one may take
    # it before the block's service binds it. Such a block is run again on another port.
    for attempt in 1 2 3; do
        dir=$scratch_root/example-$block-$attempt
        mkdir -p "$dir/work" && ln -s "$build_dir" "$dir/work/build"
        port=$(free_port) || { echo "FAIL: example at line $marker_line: no free loopback port"; failed=$((failed + 1)); return; }
        {
            block_prelude
            printf '%s\n' "${script_text//$readme_port/127.0.0.1:$port}" |
                sed -E 's/([^&])&[[:space:]]*(#.*)?$/\1\&\nstarted $!/'
        } >"$dir/script.sh"
        status=0
        (cd "$dir/work" && PATH="$tool_path$PATH" README_PORT=$port \
            timeout --kill-after=5 "$block_seconds" bash "$dir/script.sh" >"$dir/stdout" 2>"$dir/stderr" </dev/null) ||
            status=$?
        ((status != 0)) && [[ $script_text == *"$readme_port"* ]] && grep -q "Address already in use" "$dir/stderr" || break
    done
    local problems=()
    ((status == 0)) || problems+=("exited $status")
    ((status == 124)) && problems+=("(timed out after $block_seconds s)")
    local pattern
    for pattern in "${expected[@]}"; do
        grep -qE -- "$pattern" "$dir/stdout" || problems+=("printed no line matching /$pattern/")
    done
    local first_command
    first_command=$(printf '%s\n' "$script_text" | grep -m1 -vE '^[[:space:]]*(#|$)')
    if ((${#problems[@]} == 0)); then
        echo "ok: example at line $marker_line: $first_command"
        passed=$((passed + 1))
        return
    fi
    echo "FAIL: example at line $marker_line ($first_command): ${problems[*]}"
    echo "--- the block:"
    printf '%s\n' "$script_text" | sed 's/^/    /'
    echo "--- standard output (last lines):"
    tail -n 20 "$dir/stdout" | sed 's/^/    /'
    echo "--- standard error (last lines):"
    tail -n 20 "$dir/stderr" | sed 's/^/    /'
    failed=$((failed + 1))
}

finish_block() {
    if [[ -n $needs && " ${ZUV_README_PARTS:-} " != *" $needs "* ]]; then
        echo "skipped: example at line $pending needs $needs, which this build does not have"
        skipped=$((skipped + 1))
    else
        run_block "$pending" "$code" ${expectations[@]+"${expectations[@]}"}
    fi
    needs=""
    pending=""
    expectations=()
    code=""
    in_block=0
}

while IFS= read -r -u 3 line || [[ -n $line ]]; do
    line_number=$((line_number + 1))
    if ((in_block)); then
        if [[ $line == "    "* || -z ${line//[[:space:]]/} ]]; then
            code+="${line#    }"$'\n'
            continue
        fi
        finish_block
    fi
    if [[ $line =~ ^'<!-- example -->'[[:space:]]*$ ]]; then
        if [[ -n $pending ]]; then
            echo "FAIL: the example marker at line $pending has no indented code block after it"
            failed=$((failed + 1))
        fi
        pending=$line_number
        expectations=()
        needs=""
    elif [[ -n $pending && $line =~ ^'<!-- needs: '([a-z-]+)' -->'[[:space:]]*$ ]]; then
        needs=${BASH_REMATCH[1]}
    elif [[ -n $pending && $line =~ ^'<!-- prints: '(.*)' -->'[[:space:]]*$ ]]; then
        expectations+=("${BASH_REMATCH[1]}")
    elif [[ -n $pending && $line == "    "* ]]; then
        in_block=1
        code="${line#    }"$'\n'
    elif [[ -n $pending && -n ${line//[[:space:]]/} ]]; then
        echo "FAIL: the example marker at line $pending has no indented code block after it"
        failed=$((failed + 1))
        pending=""
        expectations=()
    fi
done 3<"$readme"
((in_block)) && finish_block
if [[ -n $pending ]]; then
    echo "FAIL: the example marker at line $pending has no indented code block after it"
    failed=$((failed + 1))
fi

if ((passed + failed == 0)); then
    echo "FAIL: $readme has no example marked <!-- example -->"
    failed=1
fi
echo "$passed passed, $failed failed$( ((skipped)) && echo ", $skipped skipped")"
((failed == 0))
