#!/usr/bin/env bash
# A shared library's defined dynamic symbols must be exactly the functions that its header declares
# with its export macro: the host library's jarn* functions (JARN_HOST_API), or the C host API's
# zuv_verifier_* functions (ZUV_VERIFIER_API).
# Usage: check_host_exports.sh LIBRARY HEADER [MACRO NAME_PATTERN]   (default JARN_HOST_API 'jarn[A-Za-z]+')
set -euo pipefail
library=$1
header=$2
macro=${3:-JARN_HOST_API}
pattern=${4:-'jarn[A-Za-z]+'}
expected=$(grep -oE "$macro [^(]*\\b($pattern)\\(" "$header" | grep -oE "$pattern\\(" | tr -d '(' | sort -u)
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | grep -v '^$' | sort -u)
if [[ -z "$expected" ]]; then
  echo "no $macro functions found in $header"
  exit 1
fi
extra=$(comm -13 <(echo "$expected") <(echo "$actual"))
missing=$(comm -23 <(echo "$expected") <(echo "$actual"))
if [[ -n "$extra" || -n "$missing" ]]; then
  echo "unexpected exports: ${extra:-none}"
  echo "missing exports: ${missing:-none}"
  exit 1
fi
echo "exports: $(wc -l <<<"$actual") symbols, exactly the host header's functions"
