#!/usr/bin/python3
# Oracle for the bencode writer test: reads one tree per line as a Python literal (bytes, int, list,
# dict with bytes keys) from the file named by the first argument and prints the hex of
# python3-libtorrent's bencode of it, one line per tree.
import ast
import sys

import libtorrent

with open(sys.argv[1]) as trees:
    for line in trees:
        line = line.strip()
        if line:
            print(libtorrent.bencode(ast.literal_eval(line)).hex())
