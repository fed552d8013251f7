#!/usr/bin/env bash
# Interchange benchmark, in one run: the program's readers and writers (tabrin-convert --time, a
# Release build) beside openpyxl (load_workbook, save) and Python's csv module, on
# - a 65,536-cell workbook of numbers, texts, dates and formulas (XLSX import and export; ODS
#   import and export beside them), and
# - a CSV file whose area is 1,000,000 cells (65,536 of them filled).
# Each figure is the median of five runs, in milliseconds. Goals: import >= 10x openpyxl, export
# >= 5x openpyxl, CSV >= 10x Python's csv.
# Usage: bench/interchange/compare.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
convert=$build/bin/tabrin-convert
[[ -x $convert ]] || { echo "build tabrin-convert in $build first (Release)" >&2; exit 1; }
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

$py bench/interchange/generate.py workbook "$work/book.xlsx"
$py bench/interchange/generate.py csv "$work/area.csv"
"$convert" "$work/book.xlsx" "$work/book.ods"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# tabrin-convert prints "read R ms, apply A ms, snapshot S ms, write W ms"; fields 2, 5, 8, 11.
ours() {  # IN OUT FIELD
  for _ in 1 2 3 4 5; do
    "$convert" "$1" "$2" --time 2>"$work/time.txt" >/dev/null || { cat "$work/time.txt" >&2; exit 1; }
    awk -v f="$3" '{print $f}' "$work/time.txt"
  done | median
}
peer() {  # python code printing milliseconds
  for _ in 1 2 3 4 5; do $py -c "$1"; done | median
}

xlsx_read=$(ours "$work/book.xlsx" "$work/o1.csv" 2)
xlsx_apply=$(ours "$work/book.xlsx" "$work/o1.csv" 5)
xlsx_snapshot=$(ours "$work/book.xlsx" "$work/o2.xlsx" 8)
xlsx_write=$(ours "$work/book.xlsx" "$work/o2.xlsx" 11)
ods_read=$(ours "$work/book.ods" "$work/o3.csv" 2)
ods_write=$(ours "$work/book.xlsx" "$work/o4.ods" 11)
csv_read=$(ours "$work/area.csv" "$work/o5.csv" 2)

op_load=$(peer "import time,openpyxl
t=time.perf_counter(); openpyxl.load_workbook('$work/book.xlsx'); print((time.perf_counter()-t)*1000)")
op_save=$(peer "import time,openpyxl
wb=openpyxl.load_workbook('$work/book.xlsx')
t=time.perf_counter(); wb.save('$work/peer.xlsx'); print((time.perf_counter()-t)*1000)")
py_csv=$(peer "import time,csv
t=time.perf_counter()
with open('$work/area.csv', newline='') as f: rows=list(csv.reader(f))
print((time.perf_counter()-t)*1000)")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1fx", a/b}'; }
printf '%-44s %10s %10s %8s\n' "65,536-cell workbook / 1,000,000-cell CSV" "Tabrin ms" "peer ms" "speedup"
printf '%-44s %10.1f %10.1f %8s\n' "XLSX import (read) vs openpyxl load_workbook" "$xlsx_read" "$op_load" "$(ratio "$op_load" "$xlsx_read")"
printf '%-44s %10.1f %10s %8s\n' "  + import action applied to the document" "$xlsx_apply" "" ""
printf '%-44s %10.1f %10.1f %8s\n' "XLSX export (write) vs openpyxl save" "$xlsx_write" "$op_save" "$(ratio "$op_save" "$xlsx_write")"
printf '%-44s %10.1f %10s %8s\n' "  export snapshot (read back, recalculate)" "$xlsx_snapshot" "" ""
printf '%-44s %10.1f %10.1f %8s\n' "CSV import (read) vs Python csv.reader" "$csv_read" "$py_csv" "$(ratio "$py_csv" "$csv_read")"
printf '%-44s %10.1f %10s %8s\n' "ODS import (read)" "$ods_read" "" ""
printf '%-44s %10.1f %10s %8s\n' "ODS export (write)" "$ods_write" "" ""
