#!/usr/bin/env bash
# What a screen reader waits for: round trips to the running window over the accessibility bus
# and a walk of its whole tree (bench/atspi/walk.py, with pyatspi). The window runs under a private
# Xvfb with a private session bus, from which the accessibility bus starts on demand, on an empty
# workbook in a 1280 x 800 window. Goals: a round trip well under a frame (16 ms); the whole tree
# in under 2 s.
# Usage: bench/atspi/walk.sh [BUILD_DIR] [ROUND_TRIPS]   (default build/release, 200)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
trips=${2:-200}
tabrin=$build/bin/tabrin
[[ -x $tabrin ]] || { echo "build tabrin in $build first" >&2; exit 1; }
for p in Xvfb dbus-daemon; do command -v $p >/dev/null || { echo "$p is not installed" >&2; exit 1; }; done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "pyatspi is not installed" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run" "$work/data" "$work/config"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
display=:$(head -n1 "$work/display")

dbus-daemon --session --nofork --nopidfile --print-address >"$work/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/bus ]] && break; sleep 0.1; done
bus=$(head -n1 "$work/bus")

export DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=$bus XDG_RUNTIME_DIR=$work/run \
  XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
unset AT_SPI_BUS_ADDRESS NO_AT_BRIDGE
"$tabrin" >"$work/tabrin.log" 2>&1 &
pids+=($!)

/usr/bin/python3 bench/atspi/walk.py "$trips" || { cat "$work/tabrin.log" >&2; exit 1; }
