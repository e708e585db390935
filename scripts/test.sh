#!/usr/bin/env bash
# Builds everything and runs every test. The fuzz targets run in the test run
# itself (fuzz_corpus_tests: each corpus replayed, and seeded mutations of it);
# the libFuzzer runs of scripts/fuzz.sh (15 s a target) follow only where its
# clang build already exists, since a second build of the parsers' libraries
# with sanitizers costs more than the whole test run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
FUZZ_BUILD=${FUZZ_BUILD_DIR:-build/fuzz}
scripts/build.sh
status=0
ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure --timeout 600 || status=$?
if [ -f "$FUZZ_BUILD/build.ninja" ]; then
  scripts/fuzz.sh 15 || status=1
else
  echo "test: no clang fuzz build in $FUZZ_BUILD, so no libFuzzer runs (scripts/fuzz.sh makes one)"
fi
exit $status
