#!/usr/bin/env bash
# Builds and runs the main job: zvsolve on its default built-in problem.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec ./build/zvsolve "$@"
