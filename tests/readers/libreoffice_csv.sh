#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Converts a workbook to CSV with LibreOffice headless and prints the CSV (UTF-8, comma).
# Usage: libreoffice_csv.sh WORKBOOK
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/book.xlsx"
# A private profile: no first-start dialogs, nothing shared with a running office.
soffice -env:UserInstallation="file://$work/profile" --headless --norestore \
    --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir "$work" "$work/book.xlsx" \
    >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
[ -s "$work/book.csv" ] || { echo "LibreOffice wrote no CSV" >&2; cat "$work/log" >&2; exit 1; }
cat "$work/book.csv"
