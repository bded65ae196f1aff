#!/usr/bin/env python3
"""Writes the binary BLK fixtures of the BLK tests, built from the format description.

One tree (TREE below) is written as BLK text (tree.blk) and as binary BLK of format versions 1, 2 and 3,
little- and big-endian (tree_v<version>_<le|be>.bin). The tests load every binary file and compare it
with the text. Run from anywhere: python3 make_blk_fixtures.py
"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

# (name, type letters, value); values as Python data.
TREE = (None, [
    ("title", "t", "Vornak launcher"),
    ("empty", "t", ""),
    ("quote", "t", 'say "hi"'),
    ("count", "i", 42),
    ("negative", "i", -7),
    ("ratio", "r", 0.5),
    ("pos2", "p2", (1.5, -2.25)),
    ("pos3", "p3", (1.0, 2.0, 3.0)),
    ("pos4", "p4", (0.25, 0.5, 0.75, 1.0)),
    ("cell2", "ip2", (3, -4)),
    ("cell3", "ip3", (5, 6, -7)),
    ("enabled", "b", True),
    ("hidden", "b", False),
    ("tint", "c", (255, 0, 0, 128)),
    ("xform", "m", (1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30)),
    ("big", "i64", 0x123456789A),
    ("count", "i", 43),
], [
    ("window", [("width", "i", 800), ("title", "t", "main")], [
        ("inner", [("deep", "b", True)], []),
    ]),
    ("window", [], []),
    ("list", [("item", "t", "a"), ("item", "t", "b"), ("item", "t", "Vornak launcher")], []),
])

TYPE_CODES = {"t": 1, "i": 2, "r": 3, "p2": 4, "p3": 5, "p4": 6, "ip2": 7, "ip3": 8, "b": 9, "c": 10, "m": 11,
              "i64": 12}


def djb2(data):
    h = 5381
    for c in data:
        h = (h * 33 + c) & 0xFFFFFFFF
    return h


def text_value(t, v):
    if t == "t":
        return '"' + v.replace("~", "~~").replace('"', '~"') + '"'
    if t == "b":
        return "yes" if v else "no"
    if t == "m":
        rows = [v[i:i + 3] for i in range(0, 12, 3)]
        return "[" + " ".join("[%s]" % ", ".join("%g" % x for x in r) for r in rows) + "]"
    if isinstance(v, tuple):
        return ", ".join("%g" % x if isinstance(x, float) else "%d" % x for x in v)
    if isinstance(v, float):
        return "%g" % v
    return "%d" % v


def write_text(path):
    out = []

    def block(params, blocks, depth):
        ind = "  " * depth
        for name, t, v in params:
            out.append("%s%s:%s=%s" % (ind, name, t, text_value(t, v)))
        for name, p, b in blocks:
            out.append("%s%s{" % (ind, name))
            block(p, b, depth + 1)
            out.append("%s}" % ind)

    block(TREE[1], TREE[2], 0)
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def collect(tree, names, strings):
    _, params, blocks = tree
    for name, t, v in params:
        if name not in names:
            names.append(name)
        if t == "t" and v not in strings and (v != "" or True):
            strings.append(v)
    for b in blocks:
        if b[0] not in names:
            names.append(b[0])
        collect(b, names, strings)


class Writer:
    def __init__(self, big):
        self.e = ">" if big else "<"
        self.buf = bytearray()

    def u8(self, v):
        self.buf += struct.pack("B", v)

    def u16(self, v):
        self.buf += struct.pack(self.e + "H", v)

    def u32(self, v):
        self.buf += struct.pack(self.e + "I", v & 0xFFFFFFFF)

    def i64(self, v):
        self.buf += struct.pack(self.e + "q", v)

    def f32(self, v):
        self.buf += struct.pack(self.e + "f", v)

    def raw(self, b):
        self.buf += b

    def pad_from(self, start):
        while (len(self.buf) - start) % 4:
            self.buf += b"\0"


def packed_len(n):
    if n < 0x80:
        return bytes([n])
    if n < 0x4000:
        return bytes([0x80 | (n >> 8), n & 0xFF])
    return bytes([0xC0 | (n >> 16), (n >> 8) & 0xFF, n & 0xFF])


def plain_list(w, items):
    w.u32(len(items))
    start = len(w.buf)
    for s in items:
        w.u16(len(s))
    for s in items:
        w.raw(s)
    w.pad_from(start)


def hash_ids(names, buckets):
    """File ids of a hash map with the given bucket count, and the names bucket by bucket."""
    table = [[] for _ in range(buckets)]
    ids = {}
    for n in names:
        b = djb2(n.encode()) % buckets
        ids[n] = b + buckets * len(table[b])
        table[b].append(n.encode())
    return ids, table


def write_value(w, version, t, v, string_index):
    if t == "t":
        w.u32(string_index(v))
    elif t == "i":
        w.u32(v)
    elif t == "r":
        w.f32(v)
    elif t in ("p2", "p3", "p4", "m"):
        for x in v:
            w.f32(float(x))
    elif t in ("ip2", "ip3"):
        for x in v:
            w.u32(x)
    elif t == "c":
        r, g, b, a = v
        w.u32(r << 24 | g << 16 | b << 8 | a)
    elif t == "i64":
        w.i64(v)


def write_block(w, version, tree, name_id, string_index):
    _, params, blocks = tree
    w.u16(len(params))
    w.u16(len(blocks))
    for name, t, v in params:
        hdr = name_id(name) | TYPE_CODES[t] << 24 | ((1 << 31) if t == "b" and v else 0)
        w.u32(hdr)
        if version < 3 and t != "b":
            write_value(w, version, t, v, string_index)
    if version == 3:
        for name, t, v in params:
            if t != "b":
                write_value(w, version, t, v, string_index)
    for b in blocks:
        w.u32(name_id(b[0]))
        write_block(w, version, b, name_id, string_index)


def write_binary(path, version, big, buckets):
    names, strings = [], []
    collect(TREE, names, strings)
    w = Writer(big)
    if version == 1:
        plain_list(w, [n.encode() for n in names])
        name_id = names.index
    else:
        ids, table = hash_ids(names, buckets)
        name_id = ids.__getitem__
        if version == 2:
            w.u32(len(names))
            start = len(w.buf)
            w.u16(buckets)
            for b in table:
                w.u16(len(b))
                for n in b:
                    w.u16(len(n))
            for b in table:
                for n in b:
                    w.raw(n)
            w.pad_from(start)
        else:
            start = len(w.buf)
            w.u16(3 << 14 | buckets)
            w.u32(len(names))
            for n in names:
                w.raw(packed_len(len(n.encode())) + n.encode())
            w.pad_from(start)
    if version < 3:
        # Versions 1 and 2 store the empty string as "no string" (-1).
        listed = [s for s in strings if s != ""]
        plain_list(w, [s.encode() for s in listed])
        string_index = lambda s: 0xFFFFFFFF if s == "" else listed.index(s)
    else:
        data = b"".join(packed_len(len(s.encode())) + s.encode() for s in strings)
        w.u32(2 << 30 | len(data))
        start = len(w.buf)
        w.u16(len(strings))
        w.raw(data)
        w.pad_from(start)
        string_index = strings.index
    write_block(w, version, TREE, name_id, string_index)

    fmt = version | (4 << 16 if version == 3 else 0) | ((1 << 31) if big else 0)
    length = struct.pack(">I" if big else "<I", len(w.buf))
    with open(path, "wb") as f:
        f.write(b"\0BBF" + struct.pack("<I", fmt) + length + bytes(w.buf))


def main():
    os.makedirs(HERE, exist_ok=True)
    write_text(os.path.join(HERE, "tree.blk"))
    # Bucket counts: 256 matches the tree's own map; the others make the reader translate ids.
    for version, big, buckets in ((1, False, 0), (1, True, 0), (2, False, 256), (2, True, 16), (3, False, 64),
                                  (3, True, 256)):
        name = "tree_v%d_%s.bin" % (version, "be" if big else "le")
        write_binary(os.path.join(HERE, name), version, big, buckets)


if __name__ == "__main__":
    main()
