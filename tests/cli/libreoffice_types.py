#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Opens a workbook in LibreOffice (headless), saves it as a flat OpenDocument spreadsheet and
prints the value type LibreOffice gave each data cell of the first sheet, with its value and
the text it shows: float:1="1", date:2024-02-29="2024-02-29", time:PT13H05M09S="13:05:09",
string:text="text", empty. The title row is left out.

libreoffice_types.py WORKBOOK
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

T = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
O = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
X = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
VALUE_ATTR = {"float": "value", "percentage": "value", "currency": "value", "date": "date-value",
              "time": "time-value", "boolean": "boolean-value", "string": None}



def paragraph(p):
    """A paragraph's text; ODF writes runs of blanks as <text:s text:c="N"/>."""
    out = p.text or ""
    for child in p:
        if child.tag == f"{X}s":
            out += " " * int(child.get(f"{X}c", "1"))
        else:
            out += paragraph(child)
        out += child.tail or ""
    return out


work = tempfile.mkdtemp()
try:
    book = os.path.join(work, "book.xlsx")
    shutil.copy(sys.argv[1], book)
    # A private profile: no first-start dialogs, nothing shared with a running office.
    run = subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless",
                          "--norestore", "--convert-to", "fods", "--outdir", work, book],
                         capture_output=True, text=True, timeout=300)
    out = os.path.join(work, "book.fods")
    if not os.path.exists(out):
        sys.exit("LibreOffice wrote nothing: " + run.stdout + run.stderr)
    table = ET.parse(out).getroot().find(f".//{T}table")
    for i, row in enumerate(table.iter(f"{T}table-row")):
        if i == 0:
            continue
        repeat = int(row.get(f"{T}number-rows-repeated", "1"))
        cells = []
        for cell in row.findall(f"{T}table-cell"):
            n = int(cell.get(f"{T}number-columns-repeated", "1"))
            kind = cell.get(f"{O}value-type")
            if kind is None:
                cells += ["empty"] * min(n, 64)
                continue
            shown = "\n".join(paragraph(p) for p in cell.findall(f"{X}p"))
            attr = VALUE_ATTR.get(kind)
            value = cell.get(f"{O}{attr}") if attr else shown
            cells += [f'{kind}:{value}="{shown}"'] * n
        while cells and cells[-1] == "empty":
            cells.pop()
        if not cells and repeat > 1:
            break  # the sheet's empty remainder
        print(" | ".join(cells))
finally:
    shutil.rmtree(work, ignore_errors=True)
