#!/usr/bin/env bash
# Builds the frame-decoder fuzz target with clang and libFuzzer in ./build-fuzz
# and runs it for FUZZ_SECONDS (60 by default). Fails on any crash or leak.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
cmake -S . -B "$BUILD" -G Ninja -DKESTREL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target fuzz_frame_decoder -j "${JOBS:-$(nproc)}"
mkdir -p "$BUILD/corpus"
echo "fuzz: running fuzz_frame_decoder for ${SECONDS_TO_RUN}s"
if ! "$BUILD/bin/fuzz_frame_decoder" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 \
     -print_final_stats=1 "$BUILD/corpus" tests/fuzz/corpus > "$BUILD/fuzz.log" 2>&1; then
  tail -60 "$BUILD/fuzz.log"
  echo "fuzz: fuzz_frame_decoder FAILED"
  exit 1
fi
grep -E '^stat::number_of_executed_units' "$BUILD/fuzz.log" || true
echo "fuzz: fuzz_frame_decoder passed"
