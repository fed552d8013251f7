#!/usr/bin/python3
"""openpyxl side of the interchange interop tests.

dump PATH      prints every sheet's cells as JSON: for each non-empty cell its row, column
               (zero-based), the cached value (numbers as floats, dates as day serials, booleans,
               strings) and the formula text when the cell holds one.
write-peer PATH writes a workbook of typed values and formulas the way openpyxl users do.
"""
import datetime
import json
import sys

import openpyxl
from openpyxl.utils.datetime import to_excel


def plain(value):
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return to_excel(value)
    if isinstance(value, datetime.timedelta):
        return value.total_seconds() / 86400.0
    return value


def dump(path):
    values = openpyxl.load_workbook(path, data_only=True)
    formulas = openpyxl.load_workbook(path, data_only=False)
    out = []
    for ws_v, ws_f in zip(values.worksheets, formulas.worksheets):
        cells = []
        for row_v, row_f in zip(ws_v.iter_rows(), ws_f.iter_rows()):
            for cv, cf in zip(row_v, row_f):
                f = cf.value if isinstance(cf.value, str) and cf.data_type == "f" else None
                if cv.value is None and f is None:
                    continue
                cells.append({"row": cv.row - 1, "col": cv.column - 1, "value": plain(cv.value), "formula": f,
                              "date": bool(cv.is_date)})
        out.append({"name": ws_v.title, "cells": cells})
    json.dump(out, sys.stdout)


def write_peer(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Peer"
    ws["A1"] = "text"
    ws["B1"] = 42
    ws["C1"] = 2.5
    ws["D1"] = True
    ws["E1"] = datetime.date(2024, 3, 5)
    ws["F1"] = "multi\nline"
    ws["G1"] = "007"
    ws["A2"] = "=B1*2"
    ws["B2"] = "=SUM(B1:C1)"
    ws["C2"] = "=IF(B1>40,\"big\",\"small\")"
    ws["D2"] = -1e-12
    ws["E2"] = 1e20
    second = wb.create_sheet("Second sheet")
    second["C5"] = 7
    second["D6"] = "=C5+1"
    second["E7"] = "='Second sheet'!C5*2"
    wb.save(path)


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1] == "write-peer":
        write_peer(sys.argv[2])
    else:
        sys.exit("unknown command")
