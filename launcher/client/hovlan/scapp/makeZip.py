#!/usr/bin/env python3
"""Packs the launcher's app page set into scapp.zip: the named files, each stored under its name
(entries in the order given, fixed times, so the same files give the same archive).

usage: makeZip.py OUT.zip NAME=FILE...
"""
import os
import sys
import zipfile


def write_zip(out, entries):
    """Writes the (name, bytes) entries, in order, as the archive out (beside, then renamed)."""
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    os.replace(tmp, out)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    entries = []
    for arg in sys.argv[2:]:
        name, _, path = arg.partition("=")
        with open(path, "rb") as f:
            entries.append((name, f.read()))
    write_zip(sys.argv[1], entries)


if __name__ == "__main__":
    main()
