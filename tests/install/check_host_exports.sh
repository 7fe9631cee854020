#!/usr/bin/env bash
# The shared host library's defined dynamic symbols must be exactly the functions that the host
# header declares with JARN_HOST_API.
# Usage: check_host_exports.sh LIBRARY HEADER
set -euo pipefail
library=$1
header=$2
expected=$(grep -oE 'JARN_HOST_API [^(]*\b(jarn[A-Za-z]+)\(' "$header" | grep -oE 'jarn[A-Za-z]+\(' | tr -d '(' | sort -u)
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | grep -v '^$' | sort -u)
if [[ -z "$expected" ]]; then
  echo "no JARN_HOST_API functions found in $header"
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
