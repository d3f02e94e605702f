#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Whether two workbooks are the same archive byte for byte, apart from what records when they
were written: the entries' DOS times and the creation time in docProps/core.xml (whose
compressed size, and so the offsets of the entries after it, may differ with it).

    same_workbook.py A.xlsx B.xlsx      exit 0 when the same, 1 with the first difference
"""
import re
import struct
import sys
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


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
