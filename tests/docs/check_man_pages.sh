#!/bin/sh
# Checks that each tool's man page and bash completion keep up with its --help: every long option
# printed by TOOL --help and by each subcommand's --help must be named in docs/man/TOOL.1 and in
# docs/completion/TOOL, every environment variable it names must be in the man page, and the page
# must render without warnings when groff or man is installed.
#
# usage: check_man_pages.sh MAN_DIR COMPLETION_DIR TOOL_PATH[:SUBCOMMAND,...]...
set -u

if [ $# -lt 3 ]; then
    echo "usage: $0 MAN_DIR COMPLETION_DIR TOOL_PATH[:SUBCOMMAND,...]..." >&2
    exit 2
fi
man_dir=$1
completion_dir=$2
shift 2
failures=0
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Whether FILE names WORD as a whole word (an option is followed by neither a letter nor a '-').
names() {
    grep -qE -- "(^|[^A-Za-z0-9_-])$2(\$|[^A-Za-z0-9_-])" "$1"
}

for entry in "$@"; do
    tool_path=${entry%%:*}
    subcommands=""
    case $entry in *:*) subcommands=$(echo "${entry#*:}" | tr ',' ' ') ;; esac
    tool=$(basename "$tool_path")
    page=$man_dir/$tool.1
    completion=$completion_dir/$tool
    [ -f "$page" ] || { fail "$tool: no man page $page"; continue; }
    [ -f "$completion" ] || { fail "$tool: no completion file $completion"; continue; }

    help=$scratch/$tool.help
    "$tool_path" --help >"$help" 2>&1 || fail "$tool --help exited $?"
    for subcommand in $subcommands; do
        "$tool_path" "$subcommand" --help >>"$help" 2>&1 || fail "$tool $subcommand --help exited $?"
    done

    # The page's source with roff's escaped hyphens written plainly.
    plain_page=$scratch/$tool.1.txt
    sed 's/\\-/-/g' "$page" >"$plain_page"

    options=$(grep -oE -- '--[a-z][a-z0-9-]*' "$help" | sort -u)
    [ -n "$options" ] || fail "$tool --help names no long option"
    for option in $options; do
        names "$plain_page" "$option" || fail "$tool: $option is not in $page"
        names "$completion" "$option" || fail "$tool: $option is not in $completion"
    done
    for variable in $(grep -oE 'ZUV_[A-Z0-9_]+' "$help" | sort -u); do
        names "$plain_page" "$variable" || fail "$tool: environment variable $variable is not in $page"
    done

    warnings=$scratch/$tool.warnings
    if command -v groff >/dev/null 2>&1; then
        groff -man -Tutf8 -ww -z "$page" >"$warnings" 2>&1 || fail "$tool: groff failed on $page"
    elif command -v man >/dev/null 2>&1; then
        MANWIDTH=80 man --warnings -l "$page" 2>"$warnings" >/dev/null || fail "$tool: man -l failed on $page"
    else
        echo "note: neither groff nor man is installed; $page was not rendered"
        : >"$warnings"
    fi
    if [ -s "$warnings" ]; then
        fail "$tool: $page renders with warnings:"
        cat "$warnings"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) found"
    exit 1
fi
echo "man pages and completions name every option of: $(for e in "$@"; do basename "${e%%:*}"; done | tr '\n' ' ')"
