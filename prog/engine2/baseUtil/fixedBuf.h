// Bounded appending into a fixed-size character buffer.
//
//   char buf[64];
//   FixedBufCursor cur{buf, sizeof(buf)};
//   fixed_buf_append(cur, "abc", 3);
#pragma once

// Write position in a fixed buffer and the bytes still available behind it.
struct FixedBufCursor
{
  char *ptr; // where the next byte goes
  int left;  // bytes left in the buffer, the last one included
};

// Appends len bytes. Does nothing when no bytes are left. When len is smaller than the bytes left the
// bytes are copied without a terminator and the cursor advances. Otherwise left - 1 bytes are copied,
// the last byte of the buffer becomes the terminator, the cursor stops on it and left becomes 0.
void fixed_buf_append(FixedBufCursor &cursor, const char *bytes, int len);
