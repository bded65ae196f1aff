/*
 * Routes a message to one of two formatters by the sign of count; the length query makes the same
 * choice, so both must change together. A null format counts as empty text in either.
 */
#include "engine2/kernel/internal/printEntry.h"

#include "engine2/baseUtil/safeArg.h"

#include <stdarg.h>
#include <stdio.h>

namespace
{
#if VN_ENGINE_AGENT
constexpr int VA_LIST_ASSUMED_LEN = 128 * 1024;

// The caller's list, behind the argument pointer.
va_list &caller_list(const TalunSafeArg *args)
{
  return *reinterpret_cast<va_list *>(const_cast<TalunSafeArg *>(args));
}
#endif
} // namespace

int engine_print_entry(char *buf, int size, const char *fmt, const TalunSafeArg *args, int count)
{
  if (!buf || size <= 0) return 0;
  if (!fmt) fmt = "";
#if VN_ENGINE_AGENT
  if (count < 0 && args)
  {
    va_list copy;
    va_copy(copy, caller_list(args));
    int n = vsnprintf(buf, size_t(size), fmt, copy);
    va_end(copy);
    if (n < 0)
    {
      buf[0] = 0;
      return 0;
    }
    // vsnprintf returns the length the whole text needs, so a cut text is reported as size - 1: 20
    // characters into 8 bytes give 7.
    return n < size ? n : size - 1;
  }
#endif
  return TalunSafeArg::print_fmt(buf, size, fmt, args, count < 0 ? 0 : count);
}

int engine_print_entry_len(const char *fmt, const TalunSafeArg *args, int count)
{
#if VN_ENGINE_AGENT
  if (count < 0 && args) return VA_LIST_ASSUMED_LEN;
#endif
  return TalunSafeArg::count_len(fmt ? fmt : "", args, count < 0 ? 0 : count);
}
