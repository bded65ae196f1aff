#include "engine2/baseUtil/fixedBuf.h"

#include <string.h>

void fixed_buf_append(FixedBufCursor &cursor, const char *bytes, int len)
{
  if (cursor.left <= 0 || len <= 0) return;
  if (len < cursor.left)
  {
    memcpy(cursor.ptr, bytes, len);
    cursor.ptr += len;
    cursor.left -= len;
    return;
  }
  // The text does not fit with a terminator: keep what fits and close the buffer.
  int n = cursor.left - 1;
  memcpy(cursor.ptr, bytes, n);
  cursor.ptr += n;
  *cursor.ptr = '\0';
  cursor.left = 0;
}
