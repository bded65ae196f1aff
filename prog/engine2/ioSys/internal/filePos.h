// Helpers shared by the file streams (fileIoLoad.h, fileIoSave.h): the position for error reports and
// the owned target name. The position bookkeeping itself is in fileStreamPos.h.
#pragma once

#include "engine2/ioSys/fileStreamPos.h"
#include "engine2/memory/memAlloc.h"
#include "engine2/osApiWrappers/dagFile.h"

#include <stdint.h>

namespace io_internal
{
// The file position for an error report: clamped to the 32-bit range, 0 when it cannot be told.
inline int report_pos(file_ptr_t fp)
{
  int64_t p = df_tell(fp);
  return p < 0 ? 0 : (p > INT32_MAX ? INT32_MAX : (int)p);
}

// Replaces an owned name (string allocator) with a copy of `name`; null or empty names leave none.
inline void set_owned_name(char *&slot, const char *name)
{
  if (slot) string_allocator->free(slot);
  slot = (name && *name) ? str_dup(name, string_allocator) : nullptr;
}
} // namespace io_internal
