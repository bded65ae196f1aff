#!/usr/bin/env python3
"""Writes the fixtures of the game resource patcher tests into a folder.

Usage: make_respatch.py OUTDIR            test fixtures (below)
       make_respatch.py --corpus OUTDIR   flat sample files for the pack-reader fuzz target

Pack formats (all integers little-endian):
GRP2: "GRP2", 4 bytes, H, D (file size - 16), then a table block of H bytes (at 0 name table offset and
  count, at 16 resource table offset and count, at 32 reference table offset and count; every offset
  counts from the start of the file); resource entries {4 bytes, u32 data offset, i16 name, 2 bytes},
  reference entries {4 bytes, i16, i16, u32 item array offset, u32 count, 8 bytes}. Data after the
  header image (16 + H padded to 16); a resource runs to the next one's offset.
DxP2 v2: "DxP2", 2, 4 bytes, H, block (at 0 name table, 16 texture headers, 32 texture records; offsets
  from byte 16); names {u32, 4 bytes} sorted; headers 32 bytes (u32 format at 4, u16 w/h at 12/14);
  records 24 bytes (u32 offset at 12, u32 size at 16, offsets from the file start). Textures padded
  with zeros to multiples of 8; no padding after the last one.
DxP2 v1: version 1, block with {offset, count} at 0 (u32 name offsets), 8 (headers), 16 (16-byte
  records: offset at 0, size at 12).
Old header image "VRFS": "VRFS", platform, S, 0, then S bytes: name table and {offset, size} table,
  offsets from byte 16.

Test fixtures:
  game/            a v1 game: res/grp_hdr.vromfs.bin (its header image), res/grp/*.grp, res/tex/*.dxp.bin
  v2.vromfs.bin    the v2 header image (the patch)
  expected/        every pack as a real patch run must leave it (rebuilt packs: the v2 pack with the
                   data that cannot be taken from the v1 packs zeroed); counters.txt: the result counters
  v1.vromfs.bin    the v1 header image again (an identical patch)
  oldlayout/       the v1 game with its header image in the old "VRFS" layout
  dlc/             a game whose resource folder is dlc1 (images mounted at dlc1/); dlc_v2.vromfs.bin
                   (adds an empty texture pack that is already in place), dlc_expected.grp
  lists/res/       resource lists and packs for the list loader (unsafe names, short and missing files,
                   headers, a version 1 texture pack)
  corrupt/         one file per corruption check, named after the code it must produce, and other
                   damaged packs and old images
"""
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine2", "ioSys",
                                "vromfs"))
import make_vromfs  # noqa: E402  (builds the header images)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def le16(v):
    return struct.pack("<H", v & 0xFFFF)


def rd32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def put32(b, at, v):
    b[at:at + 4] = le32(v)


def put16(b, at, v):
    b[at:at + 2] = le16(v)


def data(seed, n):
    """Distinct, never-zero content, so reused bytes and zeros are told apart."""
    return bytes(1 + (seed * 37 + i * 11 + (i >> 7)) % 255 for i in range(n))


def pad_to(b, m):
    while len(b) % m:
        b += b"\0"
    return b


def align(n, m):
    return (n + m - 1) // m * m


# ---------------------------------------------------------------------------------------------------------
# GRP2

def grp(resources, refs=((0, -1, (1, 2, 3)), (-1, 0, ()))):
    """resources: [(name or None, bytes)]. refs: [(name index, name index, items)].
    Returns (file bytes, layout) where layout holds the file offsets of the tables."""
    names = []
    for n, _ in resources:
        if n is not None and n not in names:
            names.append(n)
    block = bytearray(40)
    lay = {}
    lay["names"] = 16 + len(block)
    block += bytes(4 * len(names))
    for i, n in enumerate(names):
        put32(block, lay["names"] - 16 + 4 * i, 16 + len(block))
        block += n.encode() + b"\0"
    pad_to(block, 4)
    lay["items"] = []
    item_ofs = []
    for _, _, items in refs:
        item_ofs.append(16 + len(block) if items else 0)
        lay["items"].append(item_ofs[-1])
        for it in items:
            block += le16(it)
    pad_to(block, 4)
    lay["res"] = 16 + len(block)
    block += bytes(12 * len(resources))
    lay["refs"] = 16 + len(block)
    block += bytes(24 * len(refs))
    H = len(block)
    data_start = align(16 + H, 16)
    ofs = data_start
    for i, (n, d) in enumerate(resources):
        e = lay["res"] - 16 + 12 * i
        put32(block, e, 0xA0000000 + i)
        put32(block, e + 4, ofs)
        put16(block, e + 8, names.index(n) if n is not None else -1)
        put16(block, e + 10, 0x5A5A)
        ofs += len(d)
    for i, (a, b, items) in enumerate(refs):
        e = lay["refs"] - 16 + 24 * i
        put32(block, e, 0xB0000000 + i)
        put16(block, e + 4, a)
        put16(block, e + 6, b)
        put32(block, e + 8, item_ofs[i])
        put32(block, e + 12, len(items))
    put32(block, 0, lay["names"])
    put32(block, 4, len(names))
    put32(block, 8, 0x11111111)
    put32(block, 16, lay["res"])
    put32(block, 20, len(resources))
    put32(block, 32, lay["refs"])
    put32(block, 36, len(refs))
    total = ofs
    head = b"GRP2" + le32(0x00C0FFEE) + le32(H) + le32(total - 16)
    out = bytearray(head + block)
    pad_to(out, 16)
    assert len(out) == data_start
    for _, d in resources:
        out += d
    lay["H"] = H
    lay["hdr"] = data_start
    return bytes(out), lay


def grp_header(pack):
    """The header image of a GRP2 pack: 16 + H bytes padded to 16 (the pack's first bytes up to the data)."""
    H = rd32(pack, 8)
    return pack[:16 + H] + bytes(align(16 + H, 16) - 16 - H)


# ---------------------------------------------------------------------------------------------------------
# DxP2

def tex_header(fmt, w, h, seed):
    hd = bytearray(data(seed, 32))
    put32(hd, 4, fmt)
    put16(hd, 12, w)
    put16(hd, 14, h)
    return bytes(hd)


def dxp(textures, version=2, sort=True):
    """textures: [(name or None, format, w, h, bytes)], sorted by name (unnamed last).
    Returns (file bytes, layout, textures in table order)."""
    if sort:
        textures = sorted(textures, key=lambda t: (t[0] is None, (t[0] or "").encode()))
    T = len(textures)
    lay = {}
    name_entry = 8 if version == 2 else 4
    rec_entry = 24 if version == 2 else 16
    fields = 40 if version == 2 else 24
    block = bytearray(fields)
    lay["names"] = len(block)
    block += bytes(name_entry * T)
    name_pos = []
    for t in textures:
        if t[0] is None:
            name_pos.append(0xFFFFFFFF)
        else:
            name_pos.append(len(block))
            block += t[0].encode() + b"\0"
    pad_to(block, 8)
    lay["headers"] = len(block)
    for i, t in enumerate(textures):
        block += tex_header(t[1], t[2], t[3], 100 + i)
    lay["records"] = len(block)
    block += bytes(rec_entry * T)
    H = len(block)
    ofs = align(16 + H, 8)
    offsets = []
    for t in textures:
        offsets.append(ofs)
        ofs = align(ofs + len(t[4]), 8)
    for i, t in enumerate(textures):
        put32(block, lay["names"] + name_entry * i, name_pos[i])
        r = lay["records"] + rec_entry * i
        block[r:r + rec_entry] = data(200 + i, rec_entry)
        if version == 2:
            put32(block, r + 12, offsets[i])
            put32(block, r + 16, len(t[4]))
        else:
            put32(block, r, offsets[i])
            put32(block, r + 12, len(t[4]))
    if version == 2:
        fields_at = ((0, lay["names"]), (16, lay["headers"]), (32, lay["records"]))
    else:
        fields_at = ((0, lay["names"]), (8, lay["headers"]), (16, lay["records"]))
    for at, pos in fields_at:
        put32(block, at, pos)
        put32(block, at + 4, T)
    if version == 2:
        put32(block, 8, 0x22222222)
    out = bytearray(b"DxP2" + le32(version) + le32(0x0D0D0D0D) + le32(H) + block)
    for i, t in enumerate(textures):
        out += bytes(offsets[i] - len(out))
        out += t[4]
    lay["H"] = H
    lay["offsets"] = offsets
    return bytes(out), lay, textures


def dxp_header(pack):
    return pack[:16 + rd32(pack, 12)]


# ---------------------------------------------------------------------------------------------------------
# Header images and resource lists

def res_list(tex_packs, grp_packs, extra=""):
    """BLK text of a resource list; extra lines go into the gameResPacks block."""
    s = "ddsxTexPacks{\n"
    for p in tex_packs:
        s += '  pack:t="%s"\n' % p
    s += "}\ngameResPacks{\n"
    for p in grp_packs:
        s += '  pack:t="%s"\n' % p
    return (s + extra + "}\n").encode()


def header_image(prefix, listing, headers, pack="zlib"):
    """A VRFs dump holding prefix+"resPacks.blk" and prefix+<pack>+"cache.bin" for every header (names
    lower-cased, as images keep them)."""
    files = {(prefix + "resPacks.blk").lower(): listing}
    for name, hdr in headers.items():
        files[(prefix + name + "cache.bin").lower()] = hdr
    return make_vromfs.dump(make_vromfs.content_of(files), pack, digest=False)


def old_vrfs(files, word12=0, patch=None):
    """An old-layout header image holding files {name: bytes}."""
    names = sorted(files, key=lambda n: n.encode())
    n = len(names)
    block = bytearray(16)
    names_at = len(block)
    block += bytes(4 * n)
    data_at = len(block)
    block += bytes(8 * n)
    for i, nm in enumerate(names):
        put32(block, names_at + 4 * i, len(block))
        block += nm.encode() + b"\0"
    for i, nm in enumerate(names):
        pad_to(block, 4)
        put32(block, data_at + 8 * i, len(block) if files[nm] else 0)
        put32(block, data_at + 8 * i + 4, len(files[nm]))
        block += files[nm]
    put32(block, 0, names_at)
    put32(block, 4, n)
    put32(block, 8, data_at)
    put32(block, 12, n)
    if patch:
        patch(block, names_at, data_at)
    return b"VRFS" + make_vromfs.PC + le32(len(block)) + le32(word12) + bytes(block)


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


# ---------------------------------------------------------------------------------------------------------
# The v1 -> v2 game

F1, F2, F3 = 0x31545844, 0x35545844, 0x15


class Game:
    """Packs of one version: {pack value: bytes}, header images, list."""

    def __init__(self):
        self.grp = {}
        self.dxp = {}
        self.grp_order = []
        self.dxp_order = []

    def add_grp(self, value, resources):
        self.grp[value] = grp(resources)[0]
        self.grp_order.append(value)

    def add_dxp(self, value, textures, version=2):
        self.dxp[value] = dxp(textures, version)[0]
        self.dxp_order.append(value)

    def listing(self):
        return res_list(self.dxp_order, self.grp_order)

    def headers(self):
        h = {v: grp_header(p) for v, p in self.grp.items()}
        h.update({v: dxp_header(p) for v, p in self.dxp.items() if rd32(p, 4) == 2})
        return h

    def image(self, prefix="res/", pack="zlib"):
        return header_image(prefix, self.listing(), self.headers(), pack)


def build_game(out):
    v1 = Game()
    v1.add_grp("grp/a.grp", [("r1", data(1, 100)), ("r2", data(2, 37)), ("moved", data(3, 64)),
                             ("moved2", data(4, 50)), (None, data(5, 20)), ("dup", data(6, 10)),
                             ("dup", data(7, 10))])
    v1.add_grp("grp/b.grp", [("b1", data(10, 80)), ("b2", data(11, 33))])
    v1.add_grp("grp/c.grp", [("c1", data(20, 40))])
    v1.add_grp("grp/d.grp", [("d1", data(30, 30))])
    v1.add_dxp("tex/t1.dxp.bin", [("grass", F1, 64, 64, data(50, 200)), ("grass2", F1, 64, 64, data(51, 100)),
                                  ("leaf?Am", F1, 32, 32, data(52, 60)), ("sky", F2, 128, 128, data(53, 300)),
                                  ("grow", F1, 16, 16, data(54, 40)), ("fmt", F1, 8, 8, data(55, 24))])
    v1.add_dxp("tex/t2.dxp.bin", [("rock2", F1, 16, 16, data(60, 50)), ("wander", F1, 16, 16, data(61, 44))])
    v1.add_dxp("tex/old1.dxp.bin", [("stone", F1, 32, 32, data(70, 70))], version=1)
    v1.add_dxp("tex/t3.dxp.bin", [("same", F1, 4, 4, data(80, 16))])

    # v2: every item with the bytes the full v2 pack holds and the bytes a patch run can give it (None:
    # zeros; shorter: followed by zeros).
    grp2 = [
        ("grp/n.grp", [("b2", data(11, 33), "all"), ("fresh", data(40, 25), None)]),
        ("grp/b.grp", [("b1", data(10, 80), "all"), ("moved", data(3, 64), "all"),
                       ("moved2", data(4, 51), None), ("b2", data(11, 33), "all")]),
        ("grp/a.grp", [("r1", data(1, 100), "all"), ("r2", data(2, 38), None), ("newres", data(41, 12), None),
                       (None, data(5, 20), None), ("dup", data(6, 10), "all")]),
        ("grp/c.grp", [("c1", data(20, 40), "all")]),
    ]
    dxp2 = [
        ("tex/t1.dxp.bin", [("grass?Awc", F1, 64, 64, data(50, 200), "all"),
                            ("leaf", F1, 32, 32, data(52, 60), "all"),
                            ("sky", F2, 128, 128, data(53, 300), "all"),
                            ("grow", F1, 16, 16, data(54, 40) + data(99, 16), data(54, 40)),
                            ("fmt", F3, 8, 8, data(55, 24), None),
                            ("wander", F1, 16, 16, data(61, 44), "all")]),
        ("tex/t2.dxp.bin", [("rock", F1, 16, 16, data(60, 50), None)]),
        ("tex/old1.dxp.bin", [("stone", F1, 32, 32, data(70, 70), "all")]),
        ("tex/t3.dxp.bin", [("same", F1, 4, 4, data(80, 16), "all")]),
    ]

    def given(full, how):
        if how == "all":
            return full
        if how is None:
            return bytes(len(full))
        return how + bytes(len(full) - len(how))

    v2, expected = Game(), {}
    counters = {"grp": [0, 0, 0], "dxp": [0, 0, 0]}  # total, reused, identical
    for value, items in grp2:
        v2.add_grp(value, [(n, d) for n, d, _ in items])
        expected[value] = grp([(n, given(d, how)) for n, d, how in items])[0]
        c = counters["grp"]
        c[0] += len(v2.grp[value])
        if value in v1.grp and v1.grp[value] == v2.grp[value]:
            c[2] += len(v2.grp[value])
        else:
            c[1] += len(grp_header(v2.grp[value])) + sum(len(d) for _, d, how in items if how == "all")
    for value, items in dxp2:
        v2.add_dxp(value, [(n, f, w, h, d) for n, f, w, h, d, _ in items])
        pack, lay, ordered = dxp([(n, f, w, h, d) for n, f, w, h, d, _ in items])
        assert pack == v2.dxp[value]
        exp = dict((n, given(d, how)) for n, f, w, h, d, how in items)
        expected[value] = dxp([(n, f, w, h, exp[n]) for n, f, w, h, _ in ordered], sort=False)[0]
        c = counters["dxp"]
        c[0] += len(pack)
        if value in v1.dxp and v1.dxp[value] == pack:
            c[2] += len(pack)
            continue
        c[1] += len(dxp_header(pack))
        how_of = dict((n, how) for n, f, w, h, d, how in items)
        for i, t in enumerate(ordered):
            if how_of[t[0]] is None:
                continue
            end = lay["offsets"][i] + len(t[4])
            c[1] += len(t[4]) + (align(end, 8) - end if i + 1 < len(ordered) else 0)

    for value, pack in list(v1.grp.items()) + list(v1.dxp.items()):
        write(os.path.join(out, "game", "res", value), pack)
        if value not in expected:
            expected[value] = pack  # not in the v2 list: untouched
    v1_image = v1.image(pack="raw")
    write(os.path.join(out, "game", "res", "grp_hdr.vromfs.bin"), v1_image)
    write(os.path.join(out, "v1.vromfs.bin"), v1_image)
    write(os.path.join(out, "v2.vromfs.bin"), v2.image())
    for value, pack in expected.items():
        write(os.path.join(out, "expected", "res", value), pack)
    g, d = counters["grp"], counters["dxp"]
    write(os.path.join(out, "expected", "counters.txt"), ("%d %d %d %d %d %d\n" % (*g, *d)).encode())

    # The same game with its header image in the old layout.
    shutil.copytree(os.path.join(out, "game"), os.path.join(out, "oldlayout"))
    files = {"res/respacks.blk": v1.listing()}
    files.update({("res/" + v + "cache.bin").lower(): h for v, h in v1.headers().items()})
    write(os.path.join(out, "oldlayout", "res", "grp_hdr.vromfs.bin"), old_vrfs(files))

    # A game whose resource folder is dlc1: images hold their names relative to it.
    d1 = Game()
    d1.add_grp("grp/x.grp", [("x1", data(90, 48)), ("x2", data(91, 20))])
    d2 = Game()
    d2.add_grp("grp/x.grp", [("x1", data(90, 48)), ("x3", data(92, 8))])
    # A texture pack without textures (total size 0), already in place: the texture stage has nothing to
    # count.
    d2.add_dxp("tex/empty.dxp.bin", [])
    write(os.path.join(out, "dlc", "dlc1", "tex", "empty.dxp.bin"), d2.dxp["tex/empty.dxp.bin"])
    write(os.path.join(out, "dlc", "dlc1", "grp", "x.grp"), d1.grp["grp/x.grp"])
    write(os.path.join(out, "dlc", "dlc1", "grp_hdr.vromfs.bin"), d1.image(prefix=""))
    write(os.path.join(out, "dlc_v2.vromfs.bin"), d2.image(prefix=""))
    write(os.path.join(out, "dlc_expected.grp"), grp([("x1", data(90, 48)), ("x3", bytes(8))])[0])


# ---------------------------------------------------------------------------------------------------------
# List loader fixtures

def build_lists(out):
    res = os.path.join(out, "lists", "res")
    ok = grp([("k1", data(1, 16))])[0]
    write(os.path.join(res, "grp", "ok.grp"), ok)
    write(os.path.join(res, "grp", "ok.grpcache.bin"), grp_header(ok))
    write(os.path.join(res, "grp", "short.grp"), b"GRP2\0")
    # Valid packs outside the resource folder: a refused name must not reach them.
    for name in ("outside.grp", "x.grp", "y.grp", "abs.grp"):
        write(os.path.join(out, "lists", name), ok)
    v1pack = dxp([("t", F1, 4, 4, data(2, 16))], version=1)[0]
    write(os.path.join(res, "tex", "v1.dxp.bin"), v1pack)
    write(os.path.join(res, "tex", "v1.dxp.bincache.bin"), v1pack[:16 + rd32(v1pack, 12)])
    unsafe = ["grp/ok.grp", "../outside.grp", "/abs.grp", "c:/x.grp", "grp/../../x.grp", "grp\\..\\..\\y.grp",
              "", "grp/short.grp", "grp/missing.grp"]
    extra = '  other:t="grp/ok.grp"\n  count:i=5\n'
    write(os.path.join(res, "resPacks.blk"), res_list(["tex/v1.dxp.bin"], unsafe, extra))
    write(os.path.join(res, "include.blk"), b'include "../outside.blk"\n')
    write(os.path.join(out, "lists", "outside.blk"), res_list([], ["grp/ok.grp"]))


# ---------------------------------------------------------------------------------------------------------
# Damaged packs and old images

def build_corrupt(out):
    c = os.path.join(out, "corrupt")
    base, lay = grp([("a", data(1, 40)), ("bb", data(2, 24)), (None, data(3, 8))])
    H = lay["H"]
    assert (16 + H) % 16, "the header image must have padding for grp_res_in_padding"

    def g(name, fn):
        b = bytearray(base)
        fn(b)
        write(os.path.join(c, name), bytes(b))
    beyond = 16 + H + 64
    g("grp_229.grp", lambda b: put32(b, 16, 16 + H - 4))          # name table runs past the block
    g("grp_229_small_block.grp", lambda b: put32(b, 8, 24))       # block too small for its table fields
    g("grp_232.grp", lambda b: put32(b, lay["names"], beyond))    # a name outside the block
    g("grp_232_before.grp", lambda b: put32(b, lay["names"], 8))  # a name before the block
    g("grp_235.grp", lambda b: put32(b, 32, 16 + H - 12))         # resource table runs past the block
    g("grp_238.grp", lambda b: put16(b, lay["res"] + 12 + 8, 2))  # name index N
    g("grp_242.grp", lambda b: put32(b, 48, 16 + H - 24))         # reference table past the block
    g("grp_246.grp", lambda b: put16(b, lay["refs"] + 4, 7))
    g("grp_248.grp", lambda b: put16(b, lay["refs"] + 6, -2))
    g("grp_251.grp", lambda b: put32(b, lay["refs"] + 8, 16 + H - 2))  # 3 items, 1 fits
    # A name that does not end within 2048 bytes.
    long_pack, long_lay = grp([("n" * 3000, data(1, 8))])
    write(os.path.join(c, "grp_232_long.grp"), long_pack)
    # A name of 2047 characters still loads.
    write(os.path.join(c, "grp_name_2047.grp"), grp([("m" * 2047, data(1, 8))])[0])
    # Resource offsets inside the header (block and padding) and past the end.
    g("grp_res_in_header.grp", lambda b: put32(b, lay["res"] + 4, 20))
    g("grp_res_in_padding.grp", lambda b: put32(b, lay["res"] + 4, 16 + H))
    g("grp_res_past_end.grp", lambda b: put32(b, lay["res"] + 12 * 2 + 4, len(base) + 4))
    write(os.path.join(c, "grp_plus_one.grp"), base + b"\0")
    g("grp_huge_block.grp", lambda b: put32(b, 8, 0xFFFFFFF0))
    write(os.path.join(c, "grp_short.grp"), base[:10])
    write(os.path.join(c, "good.grp"), base)

    tex = [("a", F1, 4, 4, data(4, 24)), ("b", F1, 4, 4, data(5, 13)), (None, F2, 2, 2, data(6, 8))]
    for version, codes in ((2, (372, 375, 379, 382)), (1, (293, 296, 300, 303))):
        pack, dl, _ = dxp(tex, version)
        Hd = dl["H"]
        fields = (0, 16, 32) if version == 2 else (0, 8, 16)
        prefix = "dxp" if version == 2 else "dxpv1"

        def d(name, fn):
            b = bytearray(pack)
            fn(b)
            write(os.path.join(c, name), bytes(b))
        d("%s_%d.dxp" % (prefix, codes[0]), lambda b: put32(b, 16 + fields[0], Hd - 4))
        d("%s_%d.dxp" % (prefix, codes[1]), lambda b: put32(b, 16 + dl["names"], Hd + 100))
        d("%s_%d.dxp" % (prefix, codes[2]), lambda b: put32(b, 16 + fields[1], Hd - 40))
        d("%s_%d.dxp" % (prefix, codes[3]), lambda b: put32(b, 16 + fields[2], Hd - 8))
        d("%s_%d_count.dxp" % (prefix, codes[3]), lambda b: put32(b, 16 + fields[2] + 4, 2))
        d("%s_%d_small_block.dxp" % (prefix, codes[0]), lambda b: put32(b, 12, 8))
        write(os.path.join(c, "%s_good.dxp" % prefix), pack)
        rec = dl["records"] + (12 if version == 2 else 0)
        d("%s_tex_in_header.dxp" % prefix, lambda b: put32(b, 16 + rec, 16))
        d("%s_tex_past_end.dxp" % prefix, lambda b: put32(b, 16 + rec, len(pack) - 4))
    pack, dl, _ = dxp(tex)
    d3 = bytearray(pack)
    put32(d3, 4, 3)
    write(os.path.join(c, "dxp_version3.dxp"), bytes(d3))

    files = {"res/respacks.blk": b"x:i=1\n", "res/a.grpcache.bin": data(9, 40), "res/empty.bin": b""}
    write(os.path.join(c, "old_good.vrfs"), old_vrfs(files))
    write(os.path.join(c, "old_word12.vrfs"), old_vrfs(files, word12=1))
    write(os.path.join(c, "old_name_past.vrfs"), old_vrfs(files, patch=lambda b, n, d: put32(b, n + 4, len(b) + 9)))
    write(os.path.join(c, "old_data_past.vrfs"),
          old_vrfs(files, patch=lambda b, n, d: put32(b, d + 8 * 0 + 4, len(b))))
    write(os.path.join(c, "old_table_past.vrfs"),
          old_vrfs(files, patch=lambda b, n, d: put32(b, 12, 0x10000000)))
    write(os.path.join(c, "old_size_past.vrfs"), old_vrfs(files)[:-8])

    def overlap(b, n, d):
        # Every entry points at the same large range: the entries add up to far more than the file.
        for i in range(3):
            put32(b, d + 8 * i, 16)
            put32(b, d + 8 * i + 4, len(b) - 16)
    write(os.path.join(c, "old_overlap.vrfs"), old_vrfs(files, patch=overlap))


def build_corpus(out):
    tmp = out + ".tmp_fixtures"
    build_corrupt(tmp)
    build_game(tmp)
    os.makedirs(out, exist_ok=True)
    for folder, _, names in os.walk(tmp):
        for n in names:
            if n.endswith((".grp", ".dxp", ".bin", ".vrfs")) and not n.endswith("vromfs.bin"):
                shutil.copy(os.path.join(folder, n), os.path.join(out, n))
    shutil.rmtree(tmp)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--corpus":
        build_corpus(sys.argv[2])
        return
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    build_game(out)
    build_lists(out)
    build_corrupt(out)


if __name__ == "__main__":
    main()
