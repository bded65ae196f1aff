/*
 * Hands out entries of a fixed table for files inside images. A size of zero or more marks a slot
 * as taken; taking and freeing change slots under one lock, while fopen, fseeko and fclose run
 * outside it so that file access does not hold up other threads.
 */
#include "engine2/osApiWrappers/internal/packedFiles.h"

#include "engine2/osApiWrappers/critSec.h"

#include <stdint.h>

namespace df_internal
{
namespace
{
// Statically initialised: every slot free and the lock usable before any static constructor runs.
OSCriticalSection slot_lock = OS_CRITICAL_SECTION_INITIALIZER;
PackedFile slots[PACKED_SLOTS];
} // namespace

PackedFile *take_packed_slot(const VromfsFileRef &ref)
{
  FILE *backing = nullptr;
  if (!ref.data)
  {
    if (!ref.backingPath || !(backing = fopen(ref.backingPath, "rbe"))) return nullptr;
    if (fseeko(backing, ref.baseOffset, SEEK_SET) != 0)
    {
      fclose(backing);
      return nullptr;
    }
  }
  {
    ScopedCriticalSection lock(slot_lock);
    for (PackedFile &pf : slots)
      if (pf.size < 0)
      {
        pf.data = ref.data;
        pf.size = ref.size;
        pf.pos = 0;
        pf.backing = backing;
        pf.baseOfs = ref.baseOffset;
        return &pf;
      }
  }
  if (backing) fclose(backing);
  return nullptr;
}

void free_packed_slot(PackedFile *pf)
{
  FILE *backing;
  {
    ScopedCriticalSection lock(slot_lock);
    // Copied out first, because resetting the slot clears its pointer to the stream.
    backing = pf->backing;
    *pf = PackedFile{};
  }
  if (backing) fclose(backing);
}

PackedFile *packed_from_handle(void *handle)
{
  uintptr_t p = (uintptr_t)handle & ~(uintptr_t)1;
  uintptr_t first = (uintptr_t)&slots[0], end = (uintptr_t)&slots[PACKED_SLOTS];
  // Only the exact start of a slot passes: start + 1 was rounded down to it above, but an address
  // further inside leaves a remainder.
  if (p < first || p >= end || (p - first) % sizeof(PackedFile) != 0) return nullptr;
  PackedFile *pf = reinterpret_cast<PackedFile *>(p);
  return pf->size >= 0 ? pf : nullptr;
}
} // namespace df_internal
