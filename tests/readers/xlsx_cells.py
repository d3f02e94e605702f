#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Prints the cells of a workbook's first sheet as openpyxl reads them, one JSON list per row:
[[value, data_type], ...]. Exits non-zero when the workbook does not open."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
print(json.dumps({"sheets": book.sheetnames}))
for row in sheet.iter_rows():
    print(json.dumps([[c.value, c.data_type] for c in row], ensure_ascii=False, default=str))
