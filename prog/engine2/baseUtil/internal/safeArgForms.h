// Internal: output sink and natural forms of the engine's type-safe printf.
#pragma once

#include "engine2/baseUtil/safeArg.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace safe_arg_detail
{
// Destination of the formatter: a bounded buffer, or only a character count.
class Out
{
public:
  Out(char *buffer, int capacity) : buf(buffer), cap(capacity), counting(buffer == nullptr) {}

  bool full() const { return !counting && len >= (int64_t)cap - 1; }
  int64_t length() const { return len; }

  void put(const char *s, size_t n)
  {
    if (counting)
    {
      len += (int64_t)n;
      return;
    }
    size_t room = (size_t)(cap - 1 - len);
    if (n > room) n = room;
    memcpy(buf + len, s, n);
    len += (int64_t)n;
    buf[len] = 0;
  }

  // One piece through the C library's formatter; a piece that does not fit fills the buffer.
  template <class... V> void putf(const char *fmt, V... v)
  {
    if (counting)
    {
      int r = snprintf(nullptr, 0, fmt, v...);
      if (r > 0) len += r;
      return;
    }
    int room = (int)(cap - len);
    int r = snprintf(buf + len, (size_t)room, fmt, v...);
    if (r < 0)
    {
      buf[len] = 0; // the C library refused the piece (for example a width beyond INT_MAX)
      return;
    }
    len += r < room ? r : room - 1;
  }

private:
  char *buf;
  int cap;
  bool counting;
  int64_t len = 0;
};

// True for the pointer argument and every argument passed by address (vectors, boxes, colours).
bool is_pointer_like(int type);

// Prints an argument in its natural form. Returns false for an unknown type (nothing printed).
bool put_natural(Out &o, const TalunSafeArg &a);

// The natural form used when a conversion does not suit its argument's type: pointers and values passed
// by address print as "%p", an E3DCOLOR prints nothing.
void put_fallback(Out &o, const TalunSafeArg &a);
} // namespace safe_arg_detail
