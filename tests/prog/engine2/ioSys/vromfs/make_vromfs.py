#!/usr/bin/env python3
"""Writes the read-only file-system dump fixtures of the vromfs tests into a folder.

Usage: make_vromfs.py OUTDIR

Dump: "VRFs", platform (4 bytes), content size, packed size | flags (bit 30 zstd, bit 31 signature over
the content), payload, optional MD5 of the content, optional signature. Content: a 32-byte head (names
offset, name count, 8 unused, data offset, data count, 8 unused), then 48 with the backing fields for a
file-backed image, the name array (8-byte entries), the data array (16-byte entries), names, file data.
zstd payloads come from the zstd program; their first and last four 32-bit words are combined with the
format's exclusive-or words.
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ZSTD_XOR_WORDS = [0x9E3779B9, 0x7F4A7C15, 0x85EBCA6B, 0xC2B2AE35,
                  0x27D4EB2F, 0x165667B1, 0xD3A2646C, 0xFD7046C5]
PC = b"\0\0PC"

TREE = {
    "config/a.blk": b"x:i=1\n",
    "config/b.blk": b"name:t=\"vromfs\"\n",
    "data/big.bin": bytes((i * 7) % 251 for i in range(3000)),
    "empty.bin": b"",
    "readme.txt": b"hello vromfs\n",
}
FRONT_TREE = {"config/a.blk": b"x:i=2\n", "front_only.txt": b"front\n"}
# A BLK file and its patch overlay, both in the image.
PATCH_TREE = {"cfg/p.blk": b"x:i=1\nname:t=\"base\"\n", "cfg/p.blk.patch": b"y:i=7\n\"@override:x\":i=5\n"}


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def content_of(files, backing_path=None, patch=None):
    """Builds an image content; patch(fields) may alter name/data entries before packing."""
    names = sorted(files, key=lambda n: n.encode())
    head = 48 if backing_path is not None else 32
    count = len(names)
    names_ofs = head
    data_ofs = names_ofs + 8 * count
    strings_ofs = data_ofs + 16 * count
    blob = bytearray()
    name_ofs = []
    for n in names:
        name_ofs.append(strings_ofs + len(blob))
        blob += n.encode() + b"\0"
    path_ofs = 0
    if backing_path is not None:
        path_ofs = strings_ofs + len(blob)
        blob += backing_path.encode() + b"\0"
    while (strings_ofs + len(blob)) % 16:
        blob += b"\0"
    entries = []
    if backing_path is None:
        for n in names:
            entries.append([strings_ofs + len(blob), len(files[n])])
            blob += files[n]
            while (strings_ofs + len(blob)) % 16:
                blob += b"\0"
    else:
        entries = [list(files[n]) for n in names]  # (offset in backing file, size)
    fields = {"names": name_ofs, "entries": entries, "count": count, "data_count": 0 if backing_path else count,
              "switch": 1 if backing_path is not None else 0}
    if patch:
        patch(fields)
    out = bytearray()
    out += le32(names_ofs) + le32(fields["count"]) + bytes(8)
    out += le32(data_ofs) + le32(fields["data_count"]) + bytes(8)
    if backing_path is not None:
        out += le32(path_ofs) + le32(0) + le32(fields["switch"]) + bytes(4)
    for o in fields["names"]:
        out += le32(o) + bytes(4)
    for o, s in fields["entries"]:
        out += le32(o) + le32(s) + bytes(8)
    out += blob
    return bytes(out)


def zstd_pack(data):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "c")
        with open(src, "wb") as f:
            f.write(data)
        packed = subprocess.run(["zstd", "-q", "-19", "--no-check", "-c", src], check=True,
                                stdout=subprocess.PIPE).stdout
    buf = bytearray(packed)

    def xor(pos, w):
        buf[pos:pos + 4] = le32(struct.unpack("<I", bytes(buf[pos:pos + 4]))[0] ^ w)
    if len(buf) >= 16:
        for i in range(4):
            xor(4 * i, ZSTD_XOR_WORDS[i])
    if len(buf) >= 32:
        last = (len(buf) // 4 - 4) * 4
        for i in range(4):
            xor(last + 4 * i, ZSTD_XOR_WORDS[4 + i])
    return bytes(buf)


def dump(content, pack="raw", digest=True, sig=b"", signed_content=False, target=PC, full_sz=None,
         bad_digest=False, corrupt=False):
    if pack == "raw":
        payload, flags = content, 0
    elif pack == "zlib":
        payload = zlib.compress(content, 9)
        flags = len(payload)
    else:
        payload = zstd_pack(content)
        flags = len(payload) | 1 << 30
    if corrupt:
        mid = len(payload) // 2
        payload = payload[:mid] + bytes([payload[mid] ^ 0x55]) + payload[mid + 1:]
    if signed_content:
        flags |= 1 << 31
    out = b"VRFs" + target + le32(len(content) if full_sz is None else full_sz) + le32(flags) + payload
    if digest or sig:
        md5 = bytearray(hashlib.md5(content).digest())
        if bad_digest:
            md5[0] ^= 1
        out += bytes(md5)
    return out + sig


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    main_content = content_of(TREE)
    files = {}
    for pack in ("raw", "zlib", "zstd"):
        files[pack + ".vromfs"] = dump(main_content, pack, digest=False)
        files[pack + "_md5.vromfs"] = dump(main_content, pack)
        files[pack + "_bad_md5.vromfs"] = dump(main_content, pack, bad_digest=True)
    files["ios_md5.vromfs"] = dump(main_content, "zlib", target=b"\0iOS")
    files["android.vromfs"] = dump(main_content, "raw", digest=False, target=b"\0and")
    files["bad_target.vromfs"] = dump(main_content, "raw", target=b"\0\0PS")
    files["front.vromfs"] = dump(content_of(FRONT_TREE), "zstd")
    files["patch.vromfs"] = dump(content_of(PATCH_TREE), "zlib")
    sig = b"SIGNATURE-" * 7
    files["signed.vromfs"] = dump(main_content, "zstd", sig=sig)
    files["signed_bad_md5.vromfs"] = dump(main_content, "raw", sig=sig, bad_digest=True)
    files["signed_content.vromfs"] = dump(main_content, "zlib", sig=sig, signed_content=True)
    files["zstd_wrong_size.vromfs"] = dump(main_content, "zstd", full_sz=len(main_content) + 1)
    files["zlib_corrupt.vromfs"] = dump(main_content, "zlib", corrupt=True)

    # zstd payloads of every scrambling case: under 16 bytes (no words), 16..31 (first four only).
    tiny = dump(bytes(8), "zstd", digest=False)
    assert len(tiny) - 16 < 16, len(tiny)
    files["zstd_tiny.vromfs"] = tiny
    for k in range(1, 64):
        c = bytes(32) + bytes(range(k))
        d = dump(c, "zstd", digest=False)
        if 16 <= len(d) - 16 < 32:
            files["zstd_mid.vromfs"] = d
            break
    assert "zstd_mid.vromfs" in files

    # Contents too short for the head read as zero fields past their end.
    files["short_empty.vromfs"] = dump(bytes(8), "raw")
    files["short_bad.vromfs"] = dump(le32(0) + le32(1), "raw")

    # Offsets, counts and sizes outside the content.
    n = len(main_content)

    def set_name(f):
        f["names"][1] = n + 100

    def set_data(f):
        f["entries"][2][0] = n - 10

    def set_count(f):
        f["count"] = 0x7FFFFFFF
        f["data_count"] = 0x7FFFFFFF

    def set_neg_size(f):
        f["entries"][0][1] = -5

    def set_data_count(f):
        f["data_count"] = 0x10000000
    for name, patch in (("bad_name_ofs", set_name), ("bad_data_ofs", set_data), ("bad_count", set_count),
                        ("bad_size", set_neg_size), ("bad_data_count", set_data_count)):
        files[name + ".vromfs"] = dump(content_of(TREE, patch=patch), "raw")
    unterminated = bytearray(content_of({"a.txt": b"abc"}))
    # Point the only name at the last byte and make that byte non-zero.
    unterminated[-1] = ord("z")
    unterminated[32:36] = le32(len(unterminated) - 1)
    files["bad_unterminated.vromfs"] = dump(bytes(unterminated), "raw")

    # A file-backed image: the data lies in backing.bin.
    backing = os.path.abspath(os.path.join(out, "backing.bin"))
    with open(backing, "wb") as f:
        f.write(b"HEAD-backed bytes-TAIL")
    backed_tree = {"backed/one.txt": (5, 12), "backed/zero.txt": (0, 0)}
    files["backed.vromfs"] = dump(content_of(backed_tree, backing_path=backing), "raw")

    def no_switch(f):
        f["switch"] = 0
    files["backed_no_switch.vromfs"] = dump(content_of(backed_tree, backing_path=backing, patch=no_switch), "raw")

    for name, data in files.items():
        tmp = os.path.join(out, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, os.path.join(out, name))


if __name__ == "__main__":
    main()
