#!/usr/bin/env bash
# An enclave image's own thread storage must lie in the static TLS block: no TLS relocation that
# names the image itself as the storage's module (those of a library it uses, named by their
# symbol, lie in that library's block). An image is loaded with dlopen, and its own storage reached
# through __tls_get_addr would live in a block that the sanitizer runtime records at each call and,
# when it misreads the block's bounds, scans from a bogus address in the leak check at exit, which
# then ends the process that loaded the image.
# Usage: check_image_static_tls.sh IMAGE...
set -euo pipefail
failed=0
for image in "$@"; do
  name=$(basename "$image")
  # Relocation lines: offset, info, type, then the symbol's value and name when there is a symbol.
  own=$(readelf -rW "$image" | awk '$3 ~ /^R_X86_64_(DTPMOD64|TLSDESC)$/ && NF <= 4' | wc -l)
  if [[ $own -ne 0 ]]; then
    echo "$name: $own relocations reach the image's own thread storage through __tls_get_addr"
    failed=1
  else
    echo "$name: its own thread storage is in the static TLS block"
  fi
done
exit "$failed"
