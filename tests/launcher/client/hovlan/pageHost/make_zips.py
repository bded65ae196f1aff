#!/usr/bin/env python3
"""Zip fixtures of the page host's tests, written into OUT_DIR:
  pages.zip      main.htm, sub/Page.htm, a folder entry and an entry named with backslashes
  huge.zip       one entry of 65 MiB (zeros, deflated to a few dozen KiB), above the host's limit
  truncated.zip  pages.zip cut in the middle
"""
import sys
import zipfile


def main():
    out = sys.argv[1]
    with zipfile.ZipFile(out + "/pages.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("main.htm", "<title>main</title>")
        z.writestr("sub/Page.htm", "<title>sub</title>")
        z.writestr("folder/", "")
        z.writestr("win\\style.css", "body{}")
    with zipfile.ZipFile(out + "/huge.zip", "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("big.htm", "w") as f:
            chunk = bytes(1 << 20)
            for _ in range(65):
                f.write(chunk)
    pages = open(out + "/pages.zip", "rb").read()
    open(out + "/truncated.zip", "wb").write(pages[: len(pages) // 2])


if __name__ == "__main__":
    main()
