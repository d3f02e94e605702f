#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Prints every sheet of a workbook as openpyxl reads it. Usage:
xlsx_sheets.py WORKBOOK [--read-only] [--summary]
One JSON line per row ([[value, data_type], ...]; dates and times as ISO text), each sheet after a
{"sheet": name} line. --read-only uses openpyxl's streaming mode, which trusts the sheet's
<dimension>. --summary prints per sheet only its row count and first and last rows."""
import datetime
import json
import sys

import openpyxl

path = sys.argv[1]
read_only = "--read-only" in sys.argv
summary = "--summary" in sys.argv


def plain(v):
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
        return v.isoformat()
    return v


book = openpyxl.load_workbook(path, read_only=read_only)
print(json.dumps({"sheets": book.sheetnames}))
for sheet in book.worksheets:
    rows = 0
    first = last = None
    if not summary:
        print(json.dumps({"sheet": sheet.title}))
    for row in sheet.iter_rows():
        cells = [[plain(c.value), c.data_type] for c in row]
        rows += 1
        if first is None:
            first = cells
        last = cells
        if not summary:
            print(json.dumps(cells, ensure_ascii=False))
    if summary:
        print(json.dumps({"sheet": sheet.title, "rows": rows, "first": first, "last": last},
                         ensure_ascii=False))
