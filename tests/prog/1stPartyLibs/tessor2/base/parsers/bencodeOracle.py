#!/usr/bin/python3
# Oracle for the bencode writer test: reads one tree per line as a Python literal (bytes, int, list,
# dict with bytes keys) and prints the hex of python3-libtorrent's bencode of it, one line per tree.
import ast
import sys

import libtorrent

for line in sys.stdin:
    line = line.strip()
    if line:
        print(libtorrent.bencode(ast.literal_eval(line)).hex())
