#!/usr/bin/env bash
# The shared library's defined dynamic symbols must be exactly the C entry points.
set -euo pipefail
library=$1
expected="zuvAttestationGetQECertificationData
zuvAttestationGetQECertificationDataSize
zuvAttestationGetVersion
zuvEnclaveAttestationGetVersion"
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | sort)
extra=$(comm -13 <(sort <<<"$expected") <(echo "$actual"))
missing=$(comm -23 <(sort <<<"$expected") <(echo "$actual"))
if [[ -n "$extra" || -n "$missing" ]]; then
  echo "unexpected exports: ${extra:-none}"
  echo "missing exports: ${missing:-none}"
  exit 1
fi
echo "exports: $(wc -l <<<"$actual") entry points, nothing else"
