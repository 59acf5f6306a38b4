#!/usr/bin/env bash
# Configures and builds into ./build (Release).  BUILD_TYPE=sanitize for ASan+UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
type="${BUILD_TYPE:-Release}"
dir="${BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
cmake --build "$dir" -j "$(nproc)"
