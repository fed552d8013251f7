#!/usr/bin/python3
"""Inputs of the interchange benchmark.

generate.py workbook OUT.xlsx    65,536 cells: 16,384 rows of a number, a text, a date and a formula
                                 (written by openpyxl, the peer the import is compared with)
generate.py csv OUT.csv          a 1,000 x 1,000 area holding 65,536 non-empty fields
"""
import datetime
import random
import sys

import openpyxl


def workbook(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Bench"
    rng = random.Random(7)
    start = datetime.date(2020, 1, 1)
    for r in range(1, 16385):
        ws.cell(row=r, column=1, value=round(rng.uniform(-1e6, 1e6), 4))
        ws.cell(row=r, column=2, value=f"item {rng.randrange(100000)}")
        ws.cell(row=r, column=3, value=start + datetime.timedelta(days=rng.randrange(3650)))
        ws.cell(row=r, column=4, value=f"=A{r}*2+LEN(B{r})")
    wb.save(path)


def csv_file(path):
    rng = random.Random(11)
    cells = set()
    cells.add((999, 999))
    while len(cells) < 65536:
        cells.add((rng.randrange(1000), rng.randrange(1000)))
    rows = [[""] * 1000 for _ in range(1000)]
    for r, c in cells:
        rows[r][c] = str(rng.randrange(1000000)) if rng.random() < 0.5 else f"text {r} {c}"
    with open(path, "w", newline="") as f:
        for row in rows:
            f.write(",".join(row) + "\n")


if __name__ == "__main__":
    {"workbook": workbook, "csv": csv_file}[sys.argv[1]](sys.argv[2])
