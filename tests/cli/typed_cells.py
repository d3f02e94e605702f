#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Prints the data cells of a workbook as openpyxl reads them, one row per line: each cell as
TYPE:VALUE, where TYPE is the Python type openpyxl gives (int, float, str, bool, datetime, date,
time, None). The title row is left out.

typed_cells.py WORKBOOK [SHEET]
"""
import sys

import openpyxl
from openpyxl.cell.read_only import EmptyCell

book = openpyxl.load_workbook(sys.argv[1], read_only=True)
sheet = book[sys.argv[2]] if len(sys.argv) > 2 else book.worksheets[0]
for i, row in enumerate(sheet.iter_rows()):
    if i == 0:
        continue
    cells = []
    # The sheet's <dimension> makes the reader pad short rows with cells that are not in the
    # file: those past a row's last cell are left out, so that a row without cells prints empty;
    # a gap between cells (a NULL) still prints as None.
    row = list(row)
    while row and isinstance(row[-1], EmptyCell):
        row.pop()
    for v in (c.value for c in row):
        name = type(v).__name__ if v is not None else "None"
        if name == "datetime":
            v = v.isoformat(sep=" ")
        elif name in ("date", "time"):
            v = v.isoformat()
        cells.append(f"{name}:{v}" if v is not None else "None")
    print(" | ".join(cells))
