/*
 * Builds, edits and formats text held in a Tab of char. Appending goes through insert, while the
 * formatting calls measure their output first, then size the storage and print into it. Callers
 * may pass pieces of the string itself, so insert, setFormatted and aprintf test for sources
 * inside the current block before they change it.
 */
#include "engine2/baseUtil/talString.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace
{
// The range spans the whole capacity, not just the count, so a pointer to old characters past the
// terminator is inside too.
bool points_into(const void *p, const char *data, int total)
{
  return data && p >= (const void *)data && p < (const void *)(data + total);
}

// Length of a text as a String count; texts that cannot be counted in an int are refused.
int text_length(const char *s)
{
  size_t n = strlen(s);
  // INT_MAX itself is refused because the terminator adds 1, which would overflow the count.
  if (n >= (size_t)INT_MAX)
  {
    tab_assert_failed("total >= GenSlice<T>::num", "String", __LINE__);
    return 0;
  }
  return (int)n;
}
} // namespace

String::String(const char *s, IMemAlloc *a) : Tab<char>(a)
{
  if (!s || !*s) return;
  int n = text_length(s) + 1;
  data = (char *)allocator->alloc((size_t)n);
  memcpy(data, s, (size_t)n);
  num = total = n;
}

String &String::operator=(const char *s)
{
  if (!s || !*s)
  {
    num = 0;
    if (data) data[0] = 0;
    return *this;
  }
  int n = text_length(s) + 1;
  if (total < n)
  {
    // The text may be part of this string's own storage: keep its offset across the move.
    ptrdiff_t off = points_into(s, data, total) ? s - data : -1;
    data = (char *)tab_set_capacity(data, total, 0, allocator, n, 1);
    if (off >= 0) s = data + off;
  }
  // The source may overlap the destination: with "abcd" stored, assigning str() + 2 moves "cd" and
  // its zero to the front and the count becomes 3.
  memmove(data, s, (size_t)n);
  num = n;
  return *this;
}

String &String::operator=(const String &s)
{
  // Uses the text overload, so this string keeps its own allocator and the copy ends at the first
  // zero byte.
  if (this != &s) *this = s.num > 0 ? s.data : nullptr;
  return *this;
}

int String::append(const char *s)
{
  return s ? append(s, text_length(s)) : num - 1;
}

int String::append(const char *s, int n)
{
  return n < 1 ? num - 1 : insert(INT_MAX, s, n);
}

int String::insert(int pos, const char *s, int n)
{
  int len = length();
  if (pos > len) pos = len;
  if (pos < 0) pos = 0;
  if (n < 1) return pos;

  // Characters taken from this string's own storage are copied out first: the insertion moves them.
  String own_copy;
  if (s && points_into(s, data, total))
  {
    own_copy.Tab<char>::append(n, s, n);
    s = own_copy.data;
  }

  // There is no terminator to shift yet, so one is written by hand; storage left from an earlier
  // text is reused when large enough.
  if (num < 1)
  {
    if (total < n + 1) data = (char *)tab_set_capacity(data, total, 0, allocator, n + 1, 1);
    if (s)
      memcpy(data, s, (size_t)n);
    else
      memset(data, ' ', (size_t)n);
    data[n] = 0;
    num = n + 1;
    return 0;
  }
  int used = pos;
  // pos is at most the length, so the old terminator stays last: inserting 2 characters at 1 in
  // "abc" shifts "bc" and its zero.
  data = (char *)tab_insert_items(data, total, num, allocator, pos, n, 1, s, 8, &used);
  if (!s) memset(data + used, ' ', (size_t)n);
  return used;
}

bool String::aliasesArgs(const char *fmt, const TalunSafeArg *args, int count) const
{
  if (points_into(fmt, data, total)) return true;
  for (int i = 0; i < count; i++)
    if ((args[i].type == TalunSafeArg::TYPE_STR || args[i].type == TalunSafeArg::TYPE_PTR) &&
        points_into(args[i].value.p, data, total))
      return true;
  return false;
}

int String::setFormatted(const char *fmt, const TalunSafeArg *args, int count)
{
  int len = TalunSafeArg::count_len(fmt, args, count);
  if (len >= INT_MAX)
  {
    // count_len caps its answer at INT_MAX: the text and its terminator cannot be counted in an int.
    tab_assert_failed("total >= GenSlice<T>::num", "String::printf", __LINE__);
    return 0;
  }
  if (aliasesArgs(fmt, args, count))
  {
    // Formatting would overwrite its own input: format into a new block.
    char *nd = (char *)allocator->alloc((size_t)len + 1);
    int written = TalunSafeArg::print_fmt(nd, len + 1, fmt, args, count);
    // Freed only after printing, because the format or an argument still lies in the old block.
    allocator->free(data);
    data = nd;
    total = num = len + 1;
    return written;
  }
  if (total < len + 1) data = (char *)tab_set_capacity(data, total, 0, allocator, len + 1, 1);
  // Output of no characters gives count 1, while assigning an empty text gives 0; empty() accepts
  // both.
  num = len + 1;
  return TalunSafeArg::print_fmt(data, len + 1, fmt, args, count);
}

int String::printf(const char *fmt, const TalunSafeArg *args, int count)
{
  if (allocator != string_allocator)
  {
    if (data)
    {
      char *nd = (char *)string_allocator->alloc((size_t)total);
      memcpy(nd, data, (size_t)total);
      allocator->free(data);
      data = nd;
    }
    allocator = string_allocator;
  }
  return setFormatted(fmt, args, count);
}

int String::printf_keep_alloc(const char *fmt, const TalunSafeArg *args, int count)
{
  return setFormatted(fmt, args, count);
}

int String::aprintf(const char *fmt, const TalunSafeArg *args, int count)
{
  if (aliasesArgs(fmt, args, count))
  {
    // Printing in place would overwrite the terminator that may end an argument's text, so the
    // output is built apart and then appended.
    String tail(allocator);
    int n = tail.setFormatted(fmt, args, count);
    if (n > 0) append(tail.data, n);
    return n;
  }
  int cur = length();
  int len = TalunSafeArg::count_len(fmt, args, count);
  if ((int64_t)cur + len + 1 > INT_MAX)
  {
    tab_assert_failed("total >= GenSlice<T>::num", "String::aprintf", __LINE__);
    return 0;
  }
  int need = cur + len + 1;
  if (total < need) data = (char *)tab_set_capacity(data, total, num, allocator, need, 1);
  num = need;
  // Printing starts on the old terminator: with "abc" and 2 new characters, need is 6 and writing
  // begins at index 3.
  return TalunSafeArg::print_fmt(data + cur, len + 1, fmt, args, count);
}

String String::printfNew2(const char *fmt, const char *text1, const char *text2)
{
  String s;
  s.printf(fmt, text1, text2);
  return s;
}
