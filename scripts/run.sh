#!/usr/bin/env bash
# Builds the programs and starts them on the simulated instrument: with a
# display, Quorvane (which starts the test server); without one (or with
# --probe), a small client creates clsTestMgr, lists the objects it hands
# out, calls Init and prints the server's test log.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
scripts/build.sh
if [ -n "${KESTREL_ROOT:-}" ]; then
  appdata="$KESTREL_ROOT/CommonAppData/Quorvane"
else
  appdata="${XDG_DATA_HOME:-$HOME/.local/share}/Quorvane"
fi
mkdir -p "$appdata/Data"
# The server never creates sysparam.dat: install the default once, never over
# an existing file (whatever its letter case).
if ! find "$appdata" -maxdepth 1 -iname sysparam.dat | grep -q .; then
  cp "$BUILD/share/Sysparam.dft" "$appdata/sysparam.dat"
  echo "installed the default system parameters as $appdata/sysparam.dat"
fi
# Quorvane restores a missing sysparam.dat from this copy.
[ -f "$appdata/Sysparam.dft" ] || cp "$BUILD/share/Sysparam.dft" "$appdata/Sysparam.dft"
# With a display, start the operator's program; without one, check the server.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != "--probe" ]; then
  exec "$BUILD/bin/quorvane" "$@"
fi
[ "${1:-}" = "--probe" ] && shift
"$BUILD/bin/emberline_probe" --init "$@"
log="$appdata/TestLogs/TestLog.txt"
if [ -f "$log" ]; then
  echo "---- $log"
  iconv -f WINDOWS-1252 -t UTF-8 "$log" | tr -d '\r'
fi
