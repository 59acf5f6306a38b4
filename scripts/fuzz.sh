#!/usr/bin/env bash
# Builds the fuzz drivers with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into ./build-fuzz and runs each from its seed corpus.
#   FUZZ_SECONDS=3 (default) per driver: the short run CI does;
#   FUZZ_SECONDS=3600 bash scripts/fuzz.sh ldl   runs one driver for as long as one likes.
# Without clang it says so and does nothing (the seed replays run in every build).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is not installed; the fuzz drivers are not run" >&2
  exit 0
fi
dir="${FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-3}"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=sanitize -DZV_FUZZ=ON \
  -DZV_WERROR=OFF -DZV_FUZZ_SECONDS="$seconds" >/dev/null
drivers=()
for src in tests/fuzz/fuzz_*.cpp; do
  name="$(basename "$src" .cpp)"
  if [ $# -eq 0 ] || [[ " $* " == *" ${name#fuzz_} "* ]]; then drivers+=("$name"); fi
done
cmake --build "$dir" -j "$(nproc)" --target "${drivers[@]}"
export OPENBLAS_NUM_THREADS=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
for d in "${drivers[@]}"; do
  (cd "$dir/tests" && ctest --output-on-failure -R "^${d}\$" --timeout $((seconds + 120)))
done
