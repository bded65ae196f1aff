/*
 * Reads bencode by recursive descent: parseValue picks a reader from the first byte, and the list
 * and dictionary readers call it again for each value they contain. Every reader gets the cursor
 * and the bytes left by reference and moves them past its value only once that value is complete.
 * Containers are walked with local copies and built aside, so a failure deep inside changes
 * neither the caller's position nor its holder.
 */
#include "tessor2/base/TsBencode.h"

#include <cstdint>

bool TsBencode::parseValue(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  if (remaining == 0) return false;
  char c = *cursor;
  // A string has no type letter: its length comes first, so a digit selects it, as in "4:spam".
  if (c >= '0' && c <= '9') return readString(cursor, remaining, out);
  switch (c)
  {
  case 'i':
    return readInt(cursor, remaining, out);
  case 'l':
    return readList(cursor, remaining, out);
  case 'd':
    return readDict(cursor, remaining, out);
  default:
    return false;
  }
}

bool TsBencode::readInt(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  const char *p = cursor + 1;
  size_t n = remaining - 1;
  if (n == 0) return false;
  bool neg = *p == '-';
  if (neg)
  {
    ++p;
    if (--n == 0) return false;
  }
  // Unsigned accumulation wraps modulo 2^64 by definition; the stored value is that number (negated).
  uint64_t v = 0;
  for (; n; ++p, --n)
  {
    char c = *p;
    if (c == 'e')
    {
      // Negating while still unsigned avoids signed overflow: "i-3e" gives 2^64 - 3, which
      // converts to -3.
      out.setInt(int64_t(neg ? 0 - v : v));
      cursor = p + 1;
      remaining = n - 1;
      return true;
    }
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  return false;
}

bool TsBencode::readLength(const char *&cursor, size_t &remaining, size_t &length)
{
  const char *p = cursor;
  size_t n = remaining;
  size_t len = 0;
  bool digits = false;
  for (; n; ++p, --n)
  {
    char c = *p;
    if (c == ':')
    {
      // n still counts the colon, so n - 1 bytes follow it: for "4:spam" n is 5 here and a length
      // of 4 just fits. A colon with no digit before it fails.
      if (!digits || len > n - 1) return false;
      length = len;
      cursor = p + 1;
      remaining = n - 1;
      return true;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    len = len * 10 + unsigned(c - '0');
    // No length can exceed what is left of the input; stopping here also keeps the number from
    // overflowing however many digits follow.
    if (len > n) return false;
  }
  return false;
}

bool TsBencode::readString(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  size_t len;
  if (!readLength(cursor, remaining, len)) return false;
  out.setStringData(cursor, len);
  cursor += len;
  remaining -= len;
  return true;
}

bool TsBencode::readList(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  DepthGuard depth(*this);
  if (depth.tooDeep()) return false;
  const char *p = cursor + 1;
  size_t n = remaining - 1;
  if (n == 0) return false;
  TsParserVal::Array items;
  items.reserve(4); // short lists are the common case: one allocation instead of growing 1, 2, 4
  while (*p != 'e')
  {
    items.emplace_back();
    if (!parseValue(p, n, items.back())) return false;
    // The loop condition reads *p, so a byte must be left after each item; input that ends before
    // the closing 'e' fails here.
    if (n == 0) return false;
  }
  out.setArray(std::move(items));
  cursor = p + 1;
  remaining = n - 1;
  return true;
}

bool TsBencode::readDict(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  DepthGuard depth(*this);
  if (depth.tooDeep()) return false;
  const char *p = cursor + 1;
  size_t n = remaining - 1;
  TsParserVal::Dict members;
  for (;;)
  {
    if (n == 0) return false;
    if (*p == 'e') break;
    size_t keyLen;
    // A key is a bare length and its bytes, so one that starts with 'i', 'l' or 'd' fails in
    // readLength.
    if (!readLength(p, n, keyLen)) return false;
    std::string_view key(p, keyLen);
    p += keyLen;
    n -= keyLen;
    if (n == 0) return false;
    TsParserVal value;
    if (!parseValue(p, n, value)) return false;
    // Canonical input has its keys in ascending order: append at the end without a search.
    if (members.empty() || members.rbegin()->first < key)
      members.emplace_hint(members.end(), key, std::move(value));
    else
      members.insert_or_assign(std::string(key), std::move(value));
  }
  out.setDict(std::move(members));
  cursor = p + 1;
  remaining = n - 1;
  return true;
}
