#!/usr/bin/env python3
"""Makes a copy of the launcher's app page set whose main page also runs the test probe (probe.js,
added beside it): the tests then read what the page shows from the launcher's log.

usage: makeProbedPages.py SCAPP.zip PROBE.js OUT.zip
"""
import os
import sys
import zipfile

TAG = '<script src="probe.js"></script>\n</body>'


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, probe, out = sys.argv[1:]
    tmp = out + ".tmp"
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info)
            if info.filename == "main.htm":
                page = data.decode("utf-8")
                if "</body>" not in page:
                    sys.exit("main.htm has no </body>")
                data = page.replace("</body>", TAG, 1).encode("utf-8")
            zout.writestr(info, data)
        with open(probe, "rb") as f:
            info = zipfile.ZipInfo("probe.js", date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            zout.writestr(info, f.read())
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
