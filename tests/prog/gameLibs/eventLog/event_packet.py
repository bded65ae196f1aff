#!/usr/bin/python3
"""Builds an event record from first principles, for comparison with the C++ packet builder.

Usage: event_packet.py TYPE META_JSON ORIGIN DATA_HEX
  META_JSON  the caller's meta object as JSON text, or "null" for none
  ORIGIN     the origin text, or "-" for none
  DATA_HEX   the data bytes in hex ("" for none)
Writes the record's bytes in hex to standard output.
"""
import json
import struct
import sys

kind, meta_text, origin, data_hex = sys.argv[1:5]
meta = json.loads(meta_text)
if not isinstance(meta, dict):
    meta = {}
meta["type"] = kind
if origin != "-":
    meta["origin"] = origin
text = json.dumps(meta, separators=(",", ":"), sort_keys=True, ensure_ascii=True) + "\n"
body = text.encode("ascii")
sys.stdout.write((struct.pack("<I", len(body)) + body + bytes.fromhex(data_hex)).hex())
