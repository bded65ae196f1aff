// Slots describing open files of mounted read-only images. A handle of such a file is the slot's
// address with bit 0 set.
#pragma once

#include "engine2/osApiWrappers/dagFileVromfs.h"

#include <stdint.h>
#include <stdio.h>

namespace df_internal
{
constexpr int PACKED_SLOTS = 128;

struct PackedFile
{
  const char *data = nullptr; // the file's bytes in memory, or null when read from the backing file
  int64_t size = -1;          // -1 marks a free slot
  int64_t pos = 0;            // current offset in the file
  FILE *backing = nullptr;    // backing file of a file-backed image, or null
  int64_t baseOfs = 0;        // offset of the file's bytes in the backing file
};

// Takes a free slot for a file found in an image (opening the backing file with "rb" for a file-backed
// image); null when all slots are in use or the backing file does not open.
PackedFile *take_packed_slot(const VromfsFileRef &ref);
// Frees a slot and closes its backing file.
void free_packed_slot(PackedFile *pf);
// The slot of a handle with bit 0 set, or null when it is not one of the slots.
PackedFile *packed_from_handle(void *handle);
} // namespace df_internal
