#!/usr/bin/python3
"""Writes zip fixtures into the folder given as the only argument, with Python's zipfile:
stored.zip and deflated.zip, each holding "a.txt", "dir/sub/big.bin" (1 MiB of pseudo-random bytes
that do not compress away) and "empty.txt"."""
import os
import random
import sys
import zipfile

CONTENT = {
    "a.txt": b"hello from the archive\n",
    "dir/sub/big.bin": random.Random(7).randbytes(1 << 20),
    "empty.txt": b"",
}


def main():
    out = sys.argv[1]
    for name, method in (("stored.zip", zipfile.ZIP_STORED), ("deflated.zip", zipfile.ZIP_DEFLATED)):
        with zipfile.ZipFile(os.path.join(out, name), "w", compression=method) as z:
            for entry, data in CONTENT.items():
                info = zipfile.ZipInfo(entry, date_time=(2021, 3, 4, 5, 6, 8))
                info.compress_type = method
                z.writestr(info, data)


if __name__ == "__main__":
    main()
