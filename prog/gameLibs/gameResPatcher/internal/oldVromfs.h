// internal: conversion of an installed header image stored in the old read-only file-system layout
// ("VRFS") into the unpacked dump layout ("VRFs") that load_vromfs_dump_from_mem reads.
//
// Old layout (little-endian): 0 "VRFS" | 4 kept as the dump's platform word | 8 S: size of the data
// block | 12 0; then the data block of S bytes: at 0 the offset and count of a table of u32 name
// offsets, at 8 the offset and count of a table of 8-byte entries {u32 data offset, u32 size}; every
// offset counts from byte 16.
#pragma once

#include <stdint.h>
#include <vector>

class IGenLoad;

// Converts the old image in the named file (opened through the df layer) into dest. False, with dest
// unchanged, for a missing file, another label, a word at 12 other than 0, or a block whose tables,
// names or entries do not lie inside it.
bool transcode_old_vromfs_dump(std::vector<uint8_t> &dest, const char *file_name);

// The same from a stream positioned at the image, holding stream_size bytes (which bounds every
// allocation: the converted image is at most a small multiple of it). Throws what the stream throws.
bool transcode_old_vromfs(std::vector<uint8_t> &dest, IGenLoad &cb, int64_t stream_size);
