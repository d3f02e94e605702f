#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Whether two workbooks are the same archive byte for byte, apart from what records when they
were written: the entries' DOS times and the creation time in docProps/core.xml (whose
compressed size, and so the offsets of the entries after it, may differ with it).

    same_workbook.py A.xlsx B.xlsx      exit 0 when the same, 1 with the first difference
    same_workbook.py --explain A B      and then, where they differ, what differs: the order
                                        of the entries, and each entry's text (a worksheet's
                                        head, before its rows, apart from the rows)
"""
import re
import struct
import sys
import zipfile
import zlib

STAMP = re.compile(rb"(<dcterms:(?:created|modified)[^>]*>)[^<]*(</dcterms:)")


def entries(data):
    """Yields (offset, name, local header, raw bytes, central header) in central-directory order."""
    end = data.rfind(b"PK\x05\x06")
    count, size, at = struct.unpack_from("<HII", data, end + 10)
    if at == 0xFFFFFFFF or count == 0xFFFF:  # ZIP64 end record
        loc = data.rfind(b"PK\x06\x07", 0, end)
        z64 = struct.unpack_from("<Q", data, loc + 8)[0]
        count, size, at = struct.unpack_from("<QQQ", data, z64 + 32)
    for _ in range(count):
        (csize, usize, nlen, xlen, clen) = struct.unpack_from("<IIHHH", data, at + 20)
        local = struct.unpack_from("<I", data, at + 42)[0]
        central = bytearray(data[at:at + 46 + nlen + xlen + clen])
        name = bytes(central[46:46 + nlen])
        extra = central[46 + nlen:46 + nlen + xlen]
        if local == 0xFFFFFFFF or csize == 0xFFFFFFFF:
            values = list(struct.unpack_from("<" + "Q" * ((len(extra) - 4) // 8), extra, 4))
            if usize == 0xFFFFFFFF:
                values.pop(0)
            if csize == 0xFFFFFFFF:
                csize = values.pop(0)
            if local == 0xFFFFFFFF:
                local = values.pop(0)
        lnlen, lxlen = struct.unpack_from("<HH", data, local + 26)
        header = bytearray(data[local:local + 30 + lnlen + lxlen])
        raw = data[local + 30 + lnlen + lxlen:local + 30 + lnlen + lxlen + csize]
        header[10:14] = b"\0\0\0\0"  # DOS time and date
        central[12:16] = b"\0\0\0\0"
        central[42:46] = b"\0\0\0\0"  # where the entry starts: moves with core.xml's size
        yield name, header, raw, central
        at += 46 + nlen + xlen + clen


def main(a, b):
    da, db = open(a, "rb").read(), open(b, "rb").read()
    ea, eb = list(entries(da)), list(entries(db))
    if [e[0] for e in ea] != [e[0] for e in eb]:
        print("the entries differ:", [e[0] for e in ea], [e[0] for e in eb])
        return 1
    for (name, ha, ra, ca), (_, hb, rb, cb) in zip(ea, eb):
        if name == b"docProps/core.xml":
            ta = STAMP.sub(rb"\1\2", zlib.decompress(ra, -15))
            tb = STAMP.sub(rb"\1\2", zlib.decompress(rb, -15))
            if ta != tb:
                print("docProps/core.xml differs beyond its times")
                return 1
            continue
        if ha != hb or ra != rb or ca != cb:
            print("entry", name.decode(), "differs")
            return 1
    print("same: %d entries, %d and %d bytes" % (len(ea), len(da), len(db)))
    return 0


def explain(a, b):
    """Prints what differs between the entries' texts, whatever their order in the archives."""
    za, zb = zipfile.ZipFile(a), zipfile.ZipFile(b)
    na, nb = za.namelist(), zb.namelist()
    if na != nb:
        print("  order of the entries:", "same names" if sorted(na) == sorted(nb) else "names differ")
    for name in na:
        if name not in nb:
            print("  %s: only in the first" % name)
            continue
        ta, tb = za.read(name), zb.read(name)
        if name == "docProps/core.xml":
            ta, tb = STAMP.sub(rb"\1\2", ta), STAMP.sub(rb"\1\2", tb)
        if ta == tb:
            continue
        if name.startswith("xl/worksheets/") and b"<sheetData" in ta and b"<sheetData" in tb:
            ha, ra = ta.split(b"<sheetData", 1)
            hb, rb = tb.split(b"<sheetData", 1)
            print("  %s: head %s, rows %s" % (name, "same" if ha == hb else "differs",
                                              "same" if ra == rb else "differ"))
            if ha != hb:
                print("    first: %s\n    other: %s" % (ha[-400:].decode(), hb[-400:].decode()))
        else:
            print("  %s: differs" % name)


if __name__ == "__main__":
    args = sys.argv[1:]
    detail = args[:1] == ["--explain"]
    if detail:
        args = args[1:]
    status = main(args[0], args[1])
    if status and detail:
        explain(args[0], args[1])
    sys.exit(status)
