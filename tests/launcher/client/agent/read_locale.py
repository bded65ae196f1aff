#!/usr/bin/env python3
"""Prints the texts of the agent's LOCALE table as Python's csv module reads them.

Usage: read_locale.py LOCALE.csv
One record per key: key, English and Russian separated by the unit separator (0x1F), each record ended by
the record separator (0x1E). The cells get the table's backslash rules (\\r, \\n, \\t; a backslash before
anything else stays); rows with an empty key and the header are left out.
"""
import csv
import sys


def unescape(cell):
    out = []
    i = 0
    while i < len(cell):
        if cell[i] == "\\" and i + 1 < len(cell) and cell[i + 1] in "rnt":
            out.append({"r": "\r", "n": "\n", "t": "\t"}[cell[i + 1]])
            i += 2
            continue
        out.append(cell[i])
        i += 1
    return "".join(out)


def main():
    with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f, delimiter=";"))
    for row in rows[1:]:
        if not row or not row[0]:
            continue
        key, english, russian = (unescape(c) for c in row[:3])
        sys.stdout.write(key + "\x1f" + english + "\x1f" + russian + "\x1e")


main()
