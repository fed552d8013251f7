#!/usr/bin/env bash
# Side by side with HyperFormula on the same generated sheets, in one run:
#   [SHEETS="sheet_a sheet_c"] bench/formula/compare_hyperformula.sh [TABRIN_RECALC] [REPEAT]
# Installs the npm package hyperformula into bench/formula/node_modules (never linked or shipped),
# checks that both sides compute equal values, and prints the ratio of the peer's build-and-evaluate
# time to ours. Our time includes parsing every formula (--cold). sheet_c also shows our warm time
# (formulas already parsed, as when the shell recalculates after an edit) against one 16 ms frame.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build/release/bin/tabrin-recalc}
repeat=${2:-5}
[[ -x "$bin" ]] || { echo "build tabrin-recalc first (release build): $bin" >&2; exit 1; }
[[ -d "$here/node_modules/hyperformula" ]] ||
  (cd "$here" && npm install --no-save --no-audit --no-fund --loglevel=error hyperformula >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node "$here/generate.mjs" "$work"
field() { sed -n "s/^$1 \(.*\)$/\1/p" <<<"$2"; }
status=0
for sheet in ${SHEETS:-sheet_a sheet_b sheet_c}; do
  csv=$work/$sheet.csv
  "$bin" "$csv" --values >"$work/$sheet.ours.csv"
  peer=$(node "$here/hyperformula_run.mjs" "$csv" "$repeat" "$work/$sheet.peer.tsv")
  ours=$("$bin" "$csv" --repeat "$repeat" --cold)
  # Warm runs are short and the machine is often shared: take the median of at least 20.
  warm=$("$bin" "$csv" --repeat "$((repeat > 20 ? repeat : 20))")
  check=$(node "$here/compare_values.mjs" "$work/$sheet.ours.csv" "$work/$sheet.peer.tsv" 2>&1) || status=1
  peer_ms=$(field median_ms "$peer")
  ours_ms=$(field median_ms "$ours")
  warm_ms=$(field median_ms "$warm")
  echo "== $sheet ($(field cells "$ours") cells)"
  echo "$check"
  echo "hyperformula_ms $peer_ms"
  echo "tabrin_cold_ms $ours_ms"
  echo "tabrin_warm_ms $warm_ms"
  awk -v a="$peer_ms" -v b="$ours_ms" 'BEGIN { if (b > 0) printf "ratio %.1fx\n", a / b }'
  if [[ $sheet == sheet_c ]]; then
    awk -v w="$warm_ms" 'BEGIN { printf "warm_goal_16ms %s\n", (w <= 16 ? "met" : "not met") }'
  fi
done
exit $status
