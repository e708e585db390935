#!/usr/bin/env bash
# Builds and starts the program on the simulated instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
scripts/build.sh
exec "$BUILD/bin/emberline_probe" "$@"
