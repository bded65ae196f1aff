// Position helpers of the file streams: the df layer works with 64-bit offsets, the stream interface
// with 32-bit ones; what does not fit is refused by the caller with its stream error.
#pragma once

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

// True when moving `size` bytes on from the current position stays within the 32-bit positions.
inline bool fits_after(file_ptr_t fp, int64_t size)
{
  int64_t p = df_tell(fp);
  return p >= 0 && p + size <= INT32_MAX;
}

// A 64-bit target position that the stream interface can represent.
inline bool representable(int64_t target)
{
  return target >= 0 && target <= INT32_MAX;
}
} // namespace io_internal
