#!/usr/bin/env bash
# Side by side with HyperFormula on the same generated sheets, in one run:
#   [SHEETS="sheet_a sheet_c"] [FRESH=5] bench/formula/compare_hyperformula.sh [TABRIN_RECALC] [REPEAT]
# Installs the npm package hyperformula into bench/formula/node_modules (never linked or shipped).
# For each sheet and each side it reports:
#   - first_ms: the first recalculation in a fresh process, what a user waits for when a file
#     opens (the median over FRESH fresh processes);
#   - median_ms: the median of REPEAT recalculations in one process;
#   - the threads each side computes on.
# Our times include starting our worker threads (first only), building the cell index, parsing
# every formula (--cold) and evaluating; HyperFormula's include building its sheet from the parsed
# CSV. Neither includes reading the CSV or starting the process; our reading of the CSV into cell
# inputs is shown as tabrin_load_ms (a user opening a file waits for that plus the first
# recalculation). For our first recalculation the page faults and the memory that became resident
# are shown too (fresh pages that the system clears and hands over: the main cost of a first run
# beyond a later one), beside those of a later recalculation, and how often the kernel stalled to
# compact memory for huge pages while our fresh processes ran (on a machine whose memory is
# fragmented, fresh huge pages then cost far more). The load average of the machine is printed
# first: on a shared machine figures vary with it; compare the two sides of one run.
# The values of the timed runs are checked on both sides: every run must give the values of the
# first (each program checks its own), and ours must equal the peer's. sheet_c also shows our warm
# time (formulas already parsed, as when the shell recalculates after an edit) against one 16 ms
# frame. Our goal for the first recalculation is at most twice our median.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build/release/bin/tabrin-recalc}
repeat=${2:-5}
fresh=${FRESH:-5}
[[ -x "$bin" ]] || { echo "build tabrin-recalc first (release build): $bin" >&2; exit 1; }
[[ -d "$here/node_modules/hyperformula" ]] ||
  (cd "$here" && npm install --no-save --no-audit --no-fund --loglevel=error hyperformula >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node "$here/generate.mjs" "$work"
field() { sed -n "s/^$1 \(.*\)$/\1/p" <<<"$2"; }
# Times the kernel stopped a process (any process) to compact memory for huge pages, so far.
compaction_stalls() { awk '$1 == "compact_stall" { print $2; found = 1 } END { if (!found) print 0 }' /proc/vmstat 2>/dev/null || echo 0; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
status=0
echo "load_average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for sheet in ${SHEETS:-sheet_a sheet_b sheet_c}; do
  csv=$work/$sheet.csv
  # The timed runs, whose values are compared.
  peer=$(node "$here/hyperformula_run.mjs" "$csv" "$repeat" "$work/$sheet.peer.tsv") || status=1
  ours=$("$bin" "$csv" --repeat "$repeat" --cold --values-out "$work/$sheet.ours.csv") || status=1
  check=$(node "$here/compare_values.mjs" "$work/$sheet.ours.csv" "$work/$sheet.peer.tsv" 2>&1) || status=1
  # First recalculations, each in a fresh process, taken in turns so that both sides meet the
  # same load of the machine.
  peer_firsts=() ours_firsts=() ours_loads=() ours_stalls=0
  for ((i = 0; i < fresh; i++)); do
    peer_firsts+=("$(field first_ms "$(node "$here/hyperformula_run.mjs" "$csv" 1 "$work/$sheet.fresh.tsv")")")
    stalls_before=$(compaction_stalls)
    one=$("$bin" "$csv" --repeat 1 --cold)
    ours_stalls=$((ours_stalls + $(compaction_stalls) - stalls_before))
    ours_firsts+=("$(field first_ms "$one")")
    ours_loads+=("$(field load_ms "$one")")
  done
  peer_first=$(printf '%s\n' "${peer_firsts[@]}" | median)
  ours_first=$(printf '%s\n' "${ours_firsts[@]}" | median)
  ours_load=$(printf '%s\n' "${ours_loads[@]}" | median)
  # Warm runs are short and the machine is often shared: take the median of at least 20.
  warm=$("$bin" "$csv" --repeat "$((repeat > 20 ? repeat : 20))")
  peer_ms=$(field median_ms "$peer")
  ours_ms=$(field median_ms "$ours")
  warm_ms=$(field median_ms "$warm")
  echo "== $sheet ($(field cells "$ours") cells)"
  echo "$check"
  echo "threads tabrin $(field threads "$ours") (the calling thread and its pool), hyperformula $(field threads "$peer") (JavaScript's main thread)"
  echo "hyperformula_first_ms $peer_first"
  echo "hyperformula_median_ms $peer_ms"
  echo "tabrin_load_ms $ours_load"
  echo "tabrin_first_ms $ours_first"
  echo "tabrin_cold_median_ms $ours_ms"
  echo "tabrin_first_page_faults $(field first_faults "$one") fresh_mib $(field first_fresh_mib "$one") (a later cold recalculation: $(field last_faults "$ours") faults, $(field last_fresh_mib "$ours") MiB)"
  echo "compaction_stalls_during_our_first_runs $ours_stalls"
  echo "tabrin_warm_ms $warm_ms"
  awk -v a="$peer_ms" -v b="$ours_ms" 'BEGIN { if (b > 0) printf "ratio_median %.1fx\n", a / b }'
  awk -v a="$peer_first" -v b="$ours_first" 'BEGIN { if (b > 0) printf "ratio_first %.1fx\n", a / b }'
  awk -v f="$ours_first" -v m="$ours_ms" \
    'BEGIN { if (m > 0) printf "tabrin_first_over_median %.1fx (goal 2x: %s)\n", f / m, (f <= 2 * m ? "met" : "not met") }'
  if [[ $sheet == sheet_c ]]; then
    awk -v w="$warm_ms" 'BEGIN { printf "warm_goal_16ms %s\n", (w <= 16 ? "met" : "not met") }'
  fi
done
exit $status
