#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# when they are missing and we run as root.  Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libopenblas-dev liblapack-dev
  libgtest-dev libgmock-dev
  libsuitesparse-dev libmetis-dev libmumps-seq-dev
  librandom123-dev librandom123-doc libpcg-cpp-dev liblbfgs-dev
  coinor-libipopt-dev libglpk-dev glpk-utils clang
  libopenmpi-dev openmpi-bin
  python3-scipy
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
