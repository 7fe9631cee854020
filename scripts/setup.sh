#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages. Quick when all are present.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libssl-dev rapidjson-dev libgtest-dev libgmock-dev libbenchmark-dev
          pkg-config binutils libcli11-dev libcurl4-openssl-dev python3 libboost-dev curl nginx-light
          nghttp2-client libjemalloc-dev jq openssl libhiredis-dev redis-server python3-dev pybind11-dev
          python3-pytest python3-cryptography golang-go prometheus chromium libxxhash-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The independent checkers of zuv-verify's outputs (a JSON Schema validator, a JOSE library), from
# npm at the versions of tests/js/package-lock.json.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: node and npm are missing (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing nodejs npm"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
js_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/js"
if [[ ! -f "$js_dir/node_modules/.package-lock.json" || "$js_dir/package-lock.json" -nt "$js_dir/node_modules/.package-lock.json" ]]; then
  echo "setup: npm ci in tests/js"
  (cd "$js_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
