#!/usr/bin/env python3
"""Packs the launcher's app page set into scapp.zip: the named files, each stored under its name
(entries in the order given, fixed times, so the same files give the same archive).

usage: makeZip.py OUT.zip NAME=FILE...
"""
import os
import sys
import zipfile


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = sys.argv[1]
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for arg in sys.argv[2:]:
            name, _, path = arg.partition("=")
            with open(path, "rb") as f:
                info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0o644 << 16
                z.writestr(info, f.read())
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
