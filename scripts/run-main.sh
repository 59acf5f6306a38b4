#!/usr/bin/env bash
# Builds and runs the main job: zvsolve on the Rosenbrock problem with
# the limited-memory BFGS method, or on whatever arguments are given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export OPENBLAS_NUM_THREADS=1
if [ $# -eq 0 ]; then
  set -- rosenbrock --algorithm 1
fi
exec ./build/zvsolve "$@"
