#!/usr/bin/env python3
"""Copies the launcher's app page set with the test probe added to its main page.

usage: addPageProbe.py SCAPP_ZIP OUT_ZIP PROBE_JS
"""
import sys
import zipfile


def main():
    source, target, probe = sys.argv[1:4]
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "main.htm":
                if b"</head>" not in data:
                    sys.exit("main.htm has no </head>")
                data = data.replace(b"</head>", b'<script src="pageProbe.js" defer></script>\n</head>', 1)
            zout.writestr(item, data)
        with open(probe, "rb") as f:
            zout.writestr("pageProbe.js", f.read())


if __name__ == "__main__":
    main()
