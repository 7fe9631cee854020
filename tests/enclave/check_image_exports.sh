#!/usr/bin/env bash
# An enclave image's defined dynamic symbols must be exactly the names given.
# Usage: check_image_exports.sh IMAGE NAME...
set -euo pipefail
image=$1
shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only "$image" | awk '{print $3}' | sed 's/@.*//' | sort)
extra=$(comm -13 <(echo "$expected") <(echo "$actual"))
missing=$(comm -23 <(echo "$expected") <(echo "$actual"))
if [[ -n "$extra" || -n "$missing" ]]; then
  echo "unexpected exports: ${extra:-none}"
  echo "missing exports: ${missing:-none}"
  exit 1
fi
echo "exports: $(wc -l <<<"$actual") symbols, nothing else"
