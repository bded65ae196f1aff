#!/usr/bin/python3
"""Writes manifest fixtures into the folder given as the only argument and prints one line per file:
"<file name> <SHA-1 of the info bytes> <libtorrent's v1 info hash or ->".

The manifests are written byte by byte by the small encoder below, so that they can hold what a
canonical writer never produces: dictionary keys out of order and integers with leading zeros. The
SHA-1 comes from hashlib over the exact bytes of the "info" value; the second hash from
python3-libtorrent loading the whole file (run under /usr/bin/python3).
"""
import hashlib
import os
import sys

try:
    import libtorrent
except ImportError:  # the first column still checks the reader
    libtorrent = None


def enc(value, int_text=None):
    """Bencodes value. Dictionaries are lists of (key, value) pairs written in the given order;
    int_text maps an integer to the digits to write for it (for leading zeros)."""
    if isinstance(value, int):
        text = int_text(value) if int_text else str(value)
        return b"i" + text.encode() + b"e"
    if isinstance(value, str):
        value = value.encode()
    if isinstance(value, bytes):
        return str(len(value)).encode() + b":" + value
    if isinstance(value, tuple) and value and value[0] == "dict":
        return b"d" + b"".join(enc(k) + enc(v, int_text) for k, v in value[1]) + b"e"
    if isinstance(value, list):
        return b"l" + b"".join(enc(v, int_text) for v in value) + b"e"
    raise TypeError(value)


def d(*pairs):
    return ("dict", list(pairs))


def info_v2(files, order="sorted"):
    entries = []
    for i, (path, length) in enumerate(files):
        pairs = [("length", length), ("mtime", 1700000000 + i), ("path", path),
                 ("sha1", hashlib.sha1(("/".join(path)).encode()).digest())]
        if order == "reversed":
            pairs.reverse()
        entries.append(d(*pairs))
    total = sum(length for _, length in files)
    piece = 16384
    pieces = b"\x11" * 20 * ((total + piece - 1) // piece)
    pairs = [("files", entries), ("name", "game"), ("piece length", piece), ("pieces", pieces)]
    if order == "reversed":
        pairs.reverse()
    return d(*pairs)


def manifest(info, tsp, int_text=None, tsp_first=False):
    info_bytes = enc(info, int_text)
    tsp_bytes = enc(d(*tsp))
    parts = [(b"4:info", info_bytes), (b"3:tsp", tsp_bytes)]
    if tsp_first:
        parts.reverse()
    body = b"d" + enc("created by") + enc("fixture") + b"".join(k + v for k, v in parts) + b"e"
    return body, info_bytes


FILES = [(["data", "a.bin"], 40000), (["data", "b.bin"], 3), (["readme.txt"], 17)]
PADDED = [(["data", "a.bin"], 40000), ([".pad", "9152"], 9152), (["data", "b.bin"], 3)]
TSP2 = [("project", "proj"), ("tsp_version", 2), ("version", "1.0")]


def padded_info():
    entries = []
    for i, (path, length) in enumerate(PADDED):
        pairs = [("length", length), ("path", path)]
        if path[0] == ".pad":
            pairs.insert(0, ("attr", "p"))
        else:
            pairs.append(("sha1", hashlib.sha1(path[-1].encode()).digest()))
        entries.append(d(*pairs))
    pieces = b"\x22" * 20 * ((sum(length for _, length in PADDED) + 16383) // 16384)
    return d(("files", entries), ("name", "game"), ("piece length", 16384), ("pieces", pieces))


CASES = {
    "canonical.tsp": manifest(info_v2(FILES), TSP2),
    "unsorted_keys.tsp": manifest(info_v2(FILES, "reversed"), TSP2),
    "leading_zeros.tsp": manifest(info_v2(FILES), TSP2, int_text=lambda n: "00" + str(n)),
    "unsorted_and_zeros.tsp": manifest(info_v2(FILES, "reversed"), TSP2, int_text=lambda n: "0" + str(n),
                                       tsp_first=True),
    "pad_files.tsp": manifest(padded_info(), TSP2),
    "format1.tsp": manifest(
        d(("files", [d(("length", 5), ("path", ["x", "y.bin"]))]), ("name", "game"), ("piece length", 16384),
          ("pieces", b"\x33" * 20)),
        [("files", [d(("hash", "abc"), ("path", "x\\y.bin"), ("size", 5))]), ("project", "p1"), ("version", "2")],
        tsp_first=True),
}


def main():
    out = sys.argv[1]
    for name, (body, info_bytes) in sorted(CASES.items()):
        path = os.path.join(out, name)
        with open(path, "wb") as f:
            f.write(body)
        reference = "-"
        if libtorrent is not None:
            reference = str(libtorrent.torrent_info(path).info_hashes().v1)
        print(name, hashlib.sha1(info_bytes).hexdigest(), reference)


if __name__ == "__main__":
    main()
