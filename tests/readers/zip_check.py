#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Reads a ZIP archive with Python's zipfile and reports what a consumer sees.

usage: zip_check.py ARCHIVE OUTDIR

Checks every member's CRC (testzip), writes member i's bytes to OUTDIR/i (unless OUTDIR is
"-") and prints one
tab-separated line per member, in central-directory order:
    index name_hex crc file_size compress_size header_offset flag_bits create_version
    create_system extract_version compress_type date_time extra_hex
name_hex is the UTF-8 of the name as zipfile decoded it; date_time is Y-M-D h:m:s.
Exits with status 1 and a message on stderr when the archive is unreadable.
"""
import os
import sys
import zipfile


def main():
    archive, outdir = sys.argv[1], sys.argv[2]
    try:
        with zipfile.ZipFile(archive) as zf:
            bad = zf.testzip()
            if bad is not None:
                print("bad CRC in " + bad, file=sys.stderr)
                return 1
            lines = []
            for i, info in enumerate(zf.infolist()):
                if outdir != "-":
                    with zf.open(info) as member, open(os.path.join(outdir, str(i)), "wb") as out:
                        while True:
                            block = member.read(1 << 20)
                            if not block:
                                break
                            out.write(block)
                lines.append("\t".join([
                    str(i),
                    info.filename.encode("utf-8").hex(),
                    "%08x" % info.CRC,
                    str(info.file_size),
                    str(info.compress_size),
                    str(info.header_offset),
                    str(info.flag_bits),
                    str(info.create_version),
                    str(info.create_system),
                    str(info.extract_version),
                    str(info.compress_type),
                    "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time,
                    info.extra.hex(),
                ]))
    except (zipfile.BadZipFile, OSError, NotImplementedError, EOFError) as e:
        print("unreadable: %s" % e, file=sys.stderr)
        return 1
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
