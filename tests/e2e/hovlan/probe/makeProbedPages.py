#!/usr/bin/env python3
"""Makes a copy of the launcher's app page set whose main page also runs the test probe (probe.js,
added beside it): the tests then read what the page shows from the launcher's log. The archive is
written as the app page set is (makeZip.py beside scapp's sources).

usage: makeProbedPages.py SCAPP.zip PROBE.js OUT.zip
"""
import os
import sys
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "launcher", "client", "hovlan", "scapp"))
import makeZip  # noqa: E402

TAG = '<script src="probe.js"></script>\n</body>'


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, probe, out = sys.argv[1:]
    entries = []
    with zipfile.ZipFile(source) as z:
        for name in z.namelist():
            data = z.read(name)
            if name == "main.htm":
                page = data.decode("utf-8")
                if "</body>" not in page:
                    sys.exit("main.htm has no </body>")
                data = page.replace("</body>", TAG, 1).encode("utf-8")
            entries.append((name, data))
    with open(probe, "rb") as f:
        entries.append(("probe.js", f.read()))
    makeZip.write_zip(out, entries)


if __name__ == "__main__":
    main()
