#!/usr/bin/env bash
# Builds everything and runs every test, then every fuzz target for 15 s.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
scripts/build.sh
status=0
ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure --timeout 600 || status=$?
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh 15 || status=1
fi
exit $status
