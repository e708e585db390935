#!/usr/bin/env bash
# Builds the frame-decoder fuzz target with clang and libFuzzer in ./build-fuzz
# and runs it for FUZZ_SECONDS (60 by default). Fails on any crash.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DKESTREL_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
shopt -s nullglob
targets=("$BUILD"/bin/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets built" >&2
  exit 1
fi
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus="$BUILD/corpus/$name"
  mkdir -p "$corpus"
  [ -d "tests/fuzz/corpus/$name" ] && cp -n tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  echo "fuzz: running $name for ${SECONDS_TO_RUN}s"
  "$t" -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 "$corpus" > "$BUILD/$name.log" 2>&1 || {
    tail -50 "$BUILD/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
  grep -E '^(stat::number_of_executed_units|Done)' "$BUILD/$name.log" || true
  echo "fuzz: $name passed"
done
