// The position bookkeeping of the file streams (fileIoLoad.h, fileIoSave.h), part of their layout.
//
// The df layer works with 64-bit offsets, the stream interface with 32-bit ones: a transfer or seek that
// would pass position 0x7FFFFFFF is refused by the caller with its stream error. Telling the position of
// a real file is a system call, so the stream does not ask before every read or write: it counts the
// bytes it moves itself and asks the df layer only when it does not know the position (first use of a
// handle, after a failed or short transfer, after a seek it could not follow). tell(), seekBy() and
// seekFromEnd() take the position from the df layer and resynchronise the count, so a handle that was
// moved by other means (df_seek_*, another stream over the same handle) is picked up there.
#pragma once

#include "engine2/osApiWrappers/dagFile.h"

#include <stdint.h>

namespace io_internal
{
// A 64-bit target position that the stream interface can represent.
inline bool representable(int64_t target)
{
  return target >= 0 && target <= INT32_MAX;
}

// The position of a file stream's handle as far as the stream's own operations moved it.
class FileStreamPos
{
public:
  // Bytes of a transfer of size >= 0 bytes that stay within the 32-bit positions: size, or fewer next to
  // the limit; -1 when the position cannot be told or already lies past the limit.
  int room(file_ptr_t fp, int size)
  {
    const int64_t p = known(fp);
    if (!representable(p)) return -1;
    return INT32_MAX - p < size ? (int)(INT32_MAX - p) : size;
  }
  // Records a transfer that asked for `asked` bytes and moved `done`: a complete one advances the count;
  // anything else (a short or failed transfer) makes the position unknown until it is asked again.
  void moved(int asked, int done)
  {
    if (done == asked && pos >= 0)
      pos += done;
    else
      forget();
  }
  // The position from the df layer (resynchronising the count); -1 when it cannot be told or lies past
  // the 32-bit range.
  int tell(file_ptr_t fp)
  {
    handle = fp;
    pos = df_tell(fp);
    return representable(pos) ? (int)pos : -1;
  }
  // Seeks to an absolute position; false when the df layer refused.
  bool seekTo(file_ptr_t fp, int target) { return follow(fp, df_seek_to(fp, target) == 0, target); }
  // Seeks by a signed offset from the true position; false when the target is not representable or the
  // df layer refused.
  bool seekBy(file_ptr_t fp, int delta)
  {
    const int64_t p = df_tell(fp);
    const int64_t target = p + delta;
    return follow(fp, p >= 0 && representable(target) && df_seek_rel(fp, delta) == 0, target);
  }
  // Seeks by a signed offset from the end of the file; false when the target is not representable or
  // the df layer refused.
  bool seekFromEnd(file_ptr_t fp, int delta)
  {
    const int64_t len = df_length(fp);
    const int64_t target = len + delta;
    return follow(fp, len >= 0 && representable(target) && df_seek_end(fp, delta) == 0, target);
  }
  // The position is unknown from now on (the handle was changed, closed or reopened).
  void forget() { pos = -1; }

private:
  int64_t known(file_ptr_t fp)
  {
    if (fp != handle || pos < 0)
    {
      handle = fp;
      pos = df_tell(fp);
    }
    return pos;
  }
  bool follow(file_ptr_t fp, bool ok, int64_t target)
  {
    handle = fp;
    pos = ok ? target : -1;
    return ok;
  }

  file_ptr_t handle = nullptr; // the handle the count belongs to
  int64_t pos = -1;            // its position, -1 when unknown
};
} // namespace io_internal
