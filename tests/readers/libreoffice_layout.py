#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Prints the sheets LibreOffice finds in a workbook and the filter range it puts on each.
Usage: libreoffice_layout.py WORKBOOK
One line per sheet: "NAME filter=RANGE" (filter=- when it has none). LibreOffice headless converts
the workbook to a flat OpenDocument file, which is then read. (Frozen panes are view settings,
which a conversion without a window does not carry over, so they cannot be seen this way.)"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "config": "urn:oasis:names:tc:opendocument:xmlns:config:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
}

work = tempfile.mkdtemp()
try:
    shutil.copy(sys.argv[1], os.path.join(work, "book.xlsx"))
    # A private profile: no first-start dialogs, nothing shared with a running office.
    run = subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
         "--norestore", "--convert-to", "fods", "--outdir", work, os.path.join(work, "book.xlsx")],
        capture_output=True, text=True)
    path = os.path.join(work, "book.fods")
    if run.returncode != 0 or not os.path.exists(path):
        sys.exit("LibreOffice did not convert the workbook: " + run.stdout + run.stderr)
    root = ET.parse(path).getroot()
finally:
    shutil.rmtree(work, ignore_errors=True)

filters = {}
for r in root.iterfind(".//table:database-range", NS):
    if r.get("{%s}display-filter-buttons" % NS["table"]) != "true":
        continue
    address = r.get("{%s}target-range-address" % NS["table"])
    m = re.match(r"^(.*)\.([A-Z]+\d+):(?:.*)\.([A-Z]+\d+)$", address)
    sheet = m.group(1).strip("$").strip("'").replace("''", "'")
    filters[sheet] = m.group(2) + ":" + m.group(3)

for t in root.iterfind(".//table:table", NS):
    name = t.get("{%s}name" % NS["table"])
    print("%s filter=%s" % (name, filters.get(name, "-")))
