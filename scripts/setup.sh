#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages. Quick when all are present.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libssl-dev rapidjson-dev libgtest-dev libgmock-dev libbenchmark-dev
          pkg-config binutils libcli11-dev libcurl4-openssl-dev python3)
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
