#include "tessor2/base/TsJson.h"

#include "tessor2/base/internal/tsUnicode.h"
#include "tessor2/base/tsParserNumbers.h"

#include <cstdint>
#include <cstring>

namespace
{
void skipBlanks(const char *&p, size_t &n)
{
  while (n && tsparser_internal::isBlank(*p)) ++p, --n;
}

// Skips blanks and any number of the separator (',' between items, ':' between key and value).
void skipSeparators(const char *&p, size_t &n, char sep)
{
  while (n && (tsparser_internal::isBlank(*p) || *p == sep)) ++p, --n;
}

int hexDigit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cursor on the 'u' of "\u": reads the four hexadecimal digits after it.
bool readHex4(const char *cursor, size_t remaining, uint32_t &v)
{
  if (remaining < 5) return false;
  v = 0;
  for (int i = 1; i <= 4; ++i)
  {
    int d = hexDigit(cursor[i]);
    if (d < 0) return false;
    v = v * 16 + unsigned(d);
  }
  return true;
}
} // namespace

bool TsJson::parseValue(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  if (!cursor || remaining == 0) return false;
  while (remaining)
  {
    char c = *cursor;
    if (c == '"') return readString(cursor, remaining, out);
    if (c == '-' || tsparser_internal::isDigit(c)) return readNumber(cursor, remaining, out);
    switch (c)
    {
    case '[':
      return readArray(cursor, remaining, out);
    case '{':
      return readObject(cursor, remaining, out);
    case 't':
    case 'f':
      return readBool(cursor, remaining, out);
    case 'n':
      return readNull(cursor, remaining, out);
    default:
      break; // blanks and bytes that start no value are skipped
    }
    ++cursor;
    --remaining;
  }
  return true;
}

bool TsJson::readArray(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  DepthGuard depth(*this);
  if (depth.tooDeep()) return false;
  const char *p = cursor + 1;
  size_t n = remaining - 1;
  skipBlanks(p, n);
  if (n == 0) return false;
  TsParserVal::Array items;
  items.reserve(4); // short lists are the common case: one allocation instead of growing 1, 2, 4
  if (*p != ']')
  {
    for (;;)
    {
      items.emplace_back();
      if (!parseValue(p, n, items.back())) return false;
      if (n == 0) return false;
      skipSeparators(p, n, ',');
      if (n == 0) return false;
      if (*p == ']') break;
    }
  }
  out.setArray(std::move(items));
  cursor = p + 1;
  remaining = n - 1;
  return true;
}

bool TsJson::readObject(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  DepthGuard depth(*this);
  if (depth.tooDeep()) return false;
  const char *p = cursor + 1;
  size_t n = remaining - 1;
  skipBlanks(p, n);
  if (n == 0) return false;
  TsParserVal::Dict members;
  if (*p != '}')
  {
    std::string key;
    for (;;)
    {
      // A key is whatever value comes next and must be a string. Reading it straight into bytes gives
      // the same answer as reading a value and testing it: any other first byte fails (a value that
      // is not a string), and running out of input while skipping fails too (no key).
      while (n && *p != '"')
      {
        char c = *p;
        if (c == '-' || tsparser_internal::isDigit(c) || c == '[' || c == '{' || c == 't' || c == 'f' ||
            c == 'n')
          return false;
        ++p, --n;
      }
      if (n == 0) return false;
      key.clear();
      if (!readStringBytes(p, n, key) || n == 0) return false;
      skipSeparators(p, n, ':');
      if (n == 0) return false;
      TsParserVal value;
      if (!parseValue(p, n, value)) return false;
      if (members.empty() || members.rbegin()->first < key)
        members.emplace_hint(members.end(), std::move(key), std::move(value));
      else
        members.insert_or_assign(key, std::move(value));
      if (n == 0) return false;
      skipSeparators(p, n, ',');
      if (n == 0) return false;
      if (*p == '}') break;
    }
  }
  out.setDict(std::move(members));
  cursor = p + 1;
  remaining = n - 1;
  return true;
}

bool TsJson::readString(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  // Common case first: no escape before the closing quote, so the bytes go into the value directly.
  const char *start = cursor + 1;
  const char *end = start + (remaining - 1);
  for (const char *q = start; q < end; ++q)
  {
    if (*q == '"')
    {
      out.setStringData(start, size_t(q - start));
      remaining -= size_t(q + 1 - cursor);
      cursor = q + 1;
      return true;
    }
    if (*q == '\\') break;
  }
  std::string bytes;
  if (!readStringBytes(cursor, remaining, bytes)) return false;
  out.setBytes(std::move(bytes));
  return true;
}

bool TsJson::readStringBytes(const char *&cursor, size_t &remaining, std::string &bytes)
{
  const char *p = cursor + 1;
  size_t n = remaining - 1;
  while (n)
  {
    // Copy the run up to the next quote or backslash in one go.
    const char *run = p;
    while (n && *p != '"' && *p != '\\') ++p, --n;
    bytes.append(run, size_t(p - run));
    if (n == 0) return false;
    if (*p == '"')
    {
      cursor = p + 1;
      remaining = n - 1;
      return true;
    }
    // Backslash: it needs a byte after it.
    if (n < 2) return false;
    char e = p[1];
    switch (e)
    {
    case '"':
    case '\'':
    case '/':
    case '\\':
      bytes.push_back(e);
      break;
    case 'b':
      bytes.push_back('\b');
      break;
    case 'f':
      bytes.push_back('\f');
      break;
    case 'n':
      bytes.push_back('\n');
      break;
    case 'r':
      bytes.push_back('\r');
      break;
    case 't':
      bytes.push_back('\t');
      break;
    case 'v':
      bytes.push_back('\v');
      break;
    case 'u':
      ++p, --n;
      if (!readUnicodeEscape(p, n, bytes)) return false;
      continue;
    default:
      break; // an unknown escape drops both bytes
    }
    p += 2;
    n -= 2;
  }
  return false;
}

bool TsJson::readUnicodeEscape(const char *&cursor, size_t &remaining, std::string &bytes)
{
  uint32_t v = 0;
  if (!readHex4(cursor, remaining, v)) return false;
  const char *p = cursor + 5;
  size_t n = remaining - 5;
  if (v >= 0xD800 && v <= 0xDBFF)
  {
    // A high surrogate combines with a "\u" low surrogate right after it into one character. Without
    // one it is a lone half: written as U+FFFD, and whatever follows is read normally.
    uint32_t low = 0;
    if (n >= 6 && p[0] == '\\' && p[1] == 'u' && readHex4(p + 1, n - 1, low) && low >= 0xDC00 &&
        low <= 0xDFFF)
    {
      v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
      p += 6;
      n -= 6;
    }
    else
      v = 0xFFFD;
  }
  else if (v >= 0xDC00 && v <= 0xDFFF)
    v = 0xFFFD; // a low surrogate without its high half
  ts_internal::appendUtf8(bytes, v);
  cursor = p;
  remaining = n;
  return true;
}

bool TsJson::readNumber(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  const char *p = cursor;
  size_t n = remaining;
  bool isFloat = false;
  bool mantissa = tsparser_internal::isDigit(*p);
  ++p, --n; // '-' or a digit
  for (; n && tsparser_internal::isDigit(*p); ++p, --n) mantissa = true;
  if (n && *p == '.')
  {
    isFloat = true;
    ++p, --n;
    for (; n && tsparser_internal::isDigit(*p); ++p, --n) mantissa = true;
  }
  // An exponent follows a mantissa digit and needs a digit of its own ("1e" and "1e+" end the number
  // before the 'e').
  if (mantissa && n && (*p == 'e' || *p == 'E'))
  {
    size_t len = 1;
    if (len < n && (p[len] == '+' || p[len] == '-')) ++len;
    if (len < n && tsparser_internal::isDigit(p[len]))
    {
      while (len < n && tsparser_internal::isDigit(p[len])) ++len;
      isFloat = true;
      p += len;
      n -= len;
    }
  }
  std::string_view run(cursor, size_t(p - cursor));
  if (isFloat)
    out.setFloat(float(tsparser_internal::leadingDouble(run)));
  else
    out.setInt(tsparser_internal::leadingInt(run));
  cursor = p;
  remaining = n;
  return true;
}

bool TsJson::readBool(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  if (remaining >= 4 && std::memcmp(cursor, "true", 4) == 0)
  {
    out.setBool(true);
    cursor += 4;
    remaining -= 4;
    return true;
  }
  if (remaining >= 5 && std::memcmp(cursor, "false", 5) == 0)
  {
    out.setBool(false);
    cursor += 5;
    remaining -= 5;
    return true;
  }
  return false;
}

bool TsJson::readNull(const char *&cursor, size_t &remaining, TsParserVal &out)
{
  if (remaining < 4 || std::memcmp(cursor, "null", 4) != 0) return false;
  out.reset();
  cursor += 4;
  remaining -= 4;
  return true;
}
