#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Prints how each sheet of a workbook opens, as openpyxl reads it. Usage: xlsx_layout.py WORKBOOK
One JSON line per sheet: its name, the frozen pane's top-left cell (null when none), the filter's
range (null when none) and the number of rows."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    print(json.dumps({"sheet": sheet.title, "freeze": sheet.freeze_panes,
                      "filter": sheet.auto_filter.ref, "rows": sheet.max_row}))
