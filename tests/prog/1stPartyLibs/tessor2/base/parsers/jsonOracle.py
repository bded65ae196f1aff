#!/usr/bin/python3
# Oracle for the JSON reader test: makes random JSON documents with Python's json module and prints,
# one per line, the hex of the document's bytes, a tab, and the typed text form the test's describe()
# gives for the value tree the reader should build (see parserTestUtil.h).
import json
import random
import struct
import sys

rng = random.Random(int(sys.argv[1]))
count = int(sys.argv[2])

# Characters written raw, with a short escape, or (ensure_ascii, the default) as \u escapes: hex
# digits right after an escape, control bytes, and characters beyond U+FFFF as surrogate pairs.
ALPHABET = list("abcdefXYZ0189 _-/\\\"'.,:;{}[]\n\t\r\b\f\x01\x1f") + ["\u00e9", "\u044f", "\u4e2d", "\U0001F600", "\U0010FFFF", "\x7f"]


def text():
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 12)))


def number_float():
    # Plain decimals and values that json writes with an exponent (1e-05, 1.5e+22), all within the
    # range of a 32-bit float.
    if rng.random() < 0.5:
        return round(rng.uniform(-1e6, 1e6), rng.randint(0, 6))
    return rng.uniform(-10, 10) * 10.0 ** rng.randint(-30, 30)


def value(depth):
    kinds = ["int", "float", "bool", "null", "str"]
    if depth < 5:
        kinds += ["list", "dict"] * 2
    k = rng.choice(kinds)
    if k == "int":
        return rng.choice([rng.randint(-1000, 1000), rng.randint(-(2**63), 2**63 - 1)])
    if k == "float":
        return number_float()
    if k == "bool":
        return rng.random() < 0.5
    if k == "null":
        return None
    if k == "str":
        return text()
    if k == "list":
        return [value(depth + 1) for _ in range(rng.randint(0, 5))]
    return {text(): value(depth + 1) for _ in range(rng.randint(0, 5))}


def describe(v):
    if v is None:
        return "n"
    if isinstance(v, bool):
        return "b1" if v else "b0"
    if isinstance(v, int):
        return "i%d" % v
    if isinstance(v, float):
        return "f%08x" % struct.unpack("<I", struct.pack("<f", v))[0]
    if isinstance(v, str):
        return "s" + v.encode("utf-8").hex()
    if isinstance(v, list):
        return "l[" + ",".join(describe(x) for x in v) + "]"
    items = sorted((k.encode("utf-8"), x) for k, x in v.items())
    return "d{" + ",".join(k.hex() + ":" + describe(x) for k, x in items) + "}"


for _ in range(count):
    v = value(0)
    style = rng.randint(0, 3)
    if style == 0:
        doc = json.dumps(v, ensure_ascii=False)
    elif style == 1:
        doc = json.dumps(v, ensure_ascii=False, indent=2)
    elif style == 2:
        doc = json.dumps(v, ensure_ascii=False, separators=(",", ":"))
    else:
        doc = json.dumps(v)
    print(doc.encode("utf-8").hex() + "\t" + describe(v))
