#!/usr/bin/env bash
# Builds every fuzz target once (clang, libFuzzer, AddressSanitizer; only the
# libraries of the parsers) in build/fuzz and runs each for the given time.
#
#   scripts/fuzz.sh [seconds] [target...]     e.g. scripts/fuzz.sh 600 profile jpeg
#
# Seconds: per target (default 15, as CI runs it). Targets: names without the
# fuzz_ prefix (default: all). Each run starts from its seed corpus
# tests/fuzz/corpus/<fuzz_target>/ and keeps what it finds in
# build/fuzz/corpus/<fuzz_target>/. A crash, a hang (10 s for one input), an
# allocation of more than 64 MB or a broken invariant fails the run; the
# input is kept in build/fuzz/crashes/. Once the parser is mended, add that
# input to the target's corpus in tests/fuzz/corpus/ (fuzz_corpus_tests
# replays it in every test run).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD_DIR:-build/fuzz}
SECONDS_EACH=${1:-${FUZZ_SECONDS:-15}}
shift || true
JOBS=${JOBS:-$(nproc)}

if ! [[ "$SECONDS_EACH" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds] [target...]" >&2
  exit 2
fi

all=$(sed -n '/^set(kestrel_fuzz_targets/,/)/p' tests/fuzz/CMakeLists.txt | tr '()' '  ' | tr ' ' '\n' |
      grep -v -x -e 'set' -e 'kestrel_fuzz_targets' -e '')
targets=${*:-$all}
for t in $targets; do
  if ! grep -qx "$t" <<<"$all"; then
    echo "fuzz: no target '$t' (targets: $(echo $all))" >&2
    exit 2
  fi
done

# -O1 with line tables: fast to build, enough for the sanitizer's reports.
cmake -S . -B "$BUILD" -G Ninja -DKESTREL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_FLAGS_FUZZ="-O1 -gline-tables-only" >/dev/null
programs=()
for t in $targets; do programs+=("fuzz_$t"); done
cmake --build "$BUILD" -j "$JOBS" --target "${programs[@]}"

mkdir -p "$BUILD/crashes"
# One target's run: its verdict and, on failure, the tail of its log.
run_one() {
  local p=fuzz_$1
  mkdir -p "$BUILD/corpus/$p"
  if "$BUILD/bin/$p" -max_total_time="$SECONDS_EACH" -timeout=10 -malloc_limit_mb=64 -rss_limit_mb=2048 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD/crashes/$p-" \
       "$BUILD/corpus/$p" "tests/fuzz/corpus/$p" > "$BUILD/$p.log" 2>&1; then
    runs=$(grep -E '^stat::number_of_executed_units' "$BUILD/$p.log" | awk '{print $2}')
    echo "fuzz: $p passed (${runs:-?} runs)"
  else
    tail -60 "$BUILD/$p.log"
    echo "fuzz: $p FAILED (log $BUILD/$p.log, input in $BUILD/crashes/)"
    return 1
  fi
}

# Each run is one process on one core: as many at once as there are jobs,
# each printing its verdict when it ends.
echo "fuzz: running $(wc -w <<<"$targets") targets for ${SECONDS_EACH}s each, $JOBS at a time"
status=0
running=0
for t in $targets; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
