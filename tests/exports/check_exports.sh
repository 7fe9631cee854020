#!/usr/bin/env bash
# The shared object's defined dynamic symbols must be exactly the C entry points declared in the
# public header, plus any extra names given after the header (for the enclave image).
# Usage: check_exports.sh LIBRARY HEADER [EXTRA_SYMBOL...]
set -euo pipefail
library=$1
header=$2
shift 2
expected=$( (grep -oE 'ZUV_API [^(]*\b(zuv[A-Za-z]+)\(' "$header" | grep -oE 'zuv[A-Za-z]+\(' | tr -d '('
             printf '%s\n' "$@") | grep -v '^$' | sort -u)
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | grep -v '^$' | sort -u)
extra=$(comm -13 <(echo "$expected") <(echo "$actual"))
missing=$(comm -23 <(echo "$expected") <(echo "$actual"))
if [[ -n "$extra" || -n "$missing" ]]; then
  echo "unexpected exports: ${extra:-none}"
  echo "missing exports: ${missing:-none}"
  exit 1
fi
echo "exports: $(wc -l <<<"$actual") symbols, exactly the expected ones"
