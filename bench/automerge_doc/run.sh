#!/usr/bin/env bash
# Save/load of workbook-shaped documents, ours against the reference on Node, in one run:
#   - 65,536 cells of scalar strings by one actor, in 1 and in 1,024 changes (each side builds its own);
#   - a workbook as users make it (3 sheets of 20,000 cells whose texts are text objects, 200 changes
#     by two actors merging both ways, overwrites and concurrent writes to one cell), made by the
#     reference (reference.mjs workbook, seeded) and loaded and saved by both sides.
#   bench/automerge_doc/run.sh [BENCH_BINARY]
# The reference comes from automerge/tools/oracle (npm ci there), or the folder AM_ORACLE names.
# Prints both sides and the ratios. Save is the best of five saves in one process on each side; load
# is the best of three processes on each side. The load average is printed with each section.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build/release/bin/automerge_doc_bench}
oracle=${AM_ORACLE:-$root/automerge/tools/oracle}
[[ -x "$bin" ]] || { echo "build automerge_doc_bench first (release build): $bin" >&2; exit 1; }
[[ -d "$oracle/node_modules/@automerge/automerge" ]] || (cd "$oracle" && npm ci --silent)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export AM_ORACLE=$oracle
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
# A load is timed in three separate processes on each side; the run with the least load+read time counts.
best_load() {
  local best="" line
  for _ in 1 2 3; do
    line=$("$@")
    if [[ -z "$best" ]] || awk -v a="$(field load_read_ms "$line")" -v b="$(field load_read_ms "$best")" 'BEGIN { exit !(a < b) }'; then
      best=$line
    fi
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }

for changes in 1 1024; do
  ours_build=$("$bin" build "$changes" "$work/ours.am")
  ref_build=$(node "$here/reference.mjs" build "$changes" "$work/ref.am")
  ours_load=$(best_load "$bin" load "$work/ours.am")
  ref_load=$(best_load node "$here/reference.mjs" load "$work/ref.am")
  cross=$(best_load "$bin" load "$work/ref.am")   # the reference's file read by us
  same=no
  cmp -s "$work/ours.am" "$work/ref.am" && same=yes
  same_head=no
  [[ "$(field head "$ours_build")" == "$(field head "$ref_build")" ]] && same_head=yes
  echo "== 65,536 cells in $changes change(s)   (load average: $(cut -d" " -f1-3 /proc/loadavg))"
  echo "   ours:      $ours_build | $ours_load"
  echo "   reference: $ref_build | $ref_load"
  echo "   ours loading the reference's file: $cross"
  echo "   same heads: $same_head   same file bytes: $same"
  echo "   save (Document::save against A.save, best of 5 in one process each): reference/ours =" \
       "$(ratio "$(field save_ms "$ref_build")" "$(field save_ms "$ours_build")")x" \
       "  load+read (Document::load against A.load, then every cell read; best of 3 processes each): reference/ours =" \
       "$(ratio "$(field load_read_ms "$ref_load")" "$(field load_read_ms "$ours_load")")x" \
       "  size: ours/reference = $(awk -v a="$(field size "$ours_build")" -v b="$(field size "$ref_build")" 'BEGIN{printf "%.3f", a/b}')" \
       "  peak load memory: reference/ours = $(ratio "$(field peak_rss_kb "$ref_load")" "$(field peak_rss_kb "$ours_load")")x"
done

# The realistic workbook: the reference's file, loaded (every cell read back) and saved by both sides.
wb_build=$(node "$here/reference.mjs" workbook "$work/wb.am")
ours_load=$(best_load "$bin" workbook-load "$work/wb.am")
ref_load=$(best_load node "$here/reference.mjs" workbook-load "$work/wb.am")
ours_save=$("$bin" workbook-save "$work/wb.am" "$work/wb-ours.am")
ref_save=$(node "$here/reference.mjs" workbook-save "$work/wb.am" "$work/wb-ref.am")
same=no
cmp -s "$work/wb-ours.am" "$work/wb-ref.am" && same=yes
echo "== workbook: 3 sheets x 20,000 cells of text objects, 200 changes by 2 actors (file made by the reference: $wb_build)"
echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "   ours:      $ours_save | $ours_load"
echo "   reference: $ref_save | $ref_load"
echo "   resaved bytes identical to the reference's save: $same"
echo "   save (Document::save against A.save of the loaded file, best of 5 in one process each): reference/ours =" \
     "$(ratio "$(field save_ms "$ref_save")" "$(field save_ms "$ours_save")")x" \
     "  load+read (Document::load against A.load, then every cell of every sheet read; best of 3 processes each): reference/ours =" \
     "$(ratio "$(field load_read_ms "$ref_load")" "$(field load_read_ms "$ours_load")")x" \
     "  load alone: reference/ours = $(ratio "$(field load_ms "$ref_load")" "$(field load_ms "$ours_load")")x" \
     "  peak load memory: reference/ours = $(ratio "$(field peak_rss_kb "$ref_load")" "$(field peak_rss_kb "$ours_load")")x"
