// Helpers of the value-tree and reader tests: a typed text form of a tree, and the library-log capture.
#pragma once

#include "tessor2/base/TsParser.h"
#include "tessor2/base/TsParserVal.h"
#include "support/tsLogCapture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Parses from an exactly sized heap copy, so AddressSanitizer sees any read beyond the input.
inline bool parseExact(TsParser &p, std::string_view text)
{
  std::unique_ptr<char[]> buf(new char[text.size() ? text.size() : 1]);
  std::memcpy(buf.get(), text.data(), text.size());
  return p.parse(buf.get(), text.size());
}

// Typed text form of a tree, the same one the Python oracles print: i<int>, f<float32 bits as 8 hex>,
// b0/b1, s<hex bytes>, n (null), l[item,...], d{hexkey:value,...} in key order. With boolsAsInts a
// boolean reads as the integer it is written as in bencode (i1 / i0).
inline std::string describe(const TsParserVal &v, bool boolsAsInts = false)
{
  static const char *hex = "0123456789abcdef";
  auto hexOf = [](const std::string &b)
  {
    std::string s;
    for (unsigned char c : b) s += hex[c >> 4], s += hex[c & 15];
    return s;
  };
  if (v.isBool()) return boolsAsInts ? (v.getBool() ? "i1" : "i0") : (v.getBool() ? "b1" : "b0");
  if (v.isInt()) return "i" + std::to_string(v.getInt());
  if (v.isFloat())
  {
    float f = float(v.getFloat());
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    char buf[16];
    std::snprintf(buf, sizeof(buf), "f%08x", bits);
    return buf;
  }
  if (v.isString()) return "s" + hexOf(v.getBytes());
  if (v.isList())
  {
    std::string s = "l[";
    bool first = true;
    for (const auto &item : v.getArray())
      s += (first ? "" : ",") + describe(item, boolsAsInts), first = false;
    return s + "]";
  }
  if (v.isDict())
  {
    std::string s = "d{";
    bool first = true;
    for (const auto &[k, m] : v.getDict())
      s += (first ? "" : ",") + hexOf(k) + ":" + describe(m, boolsAsInts), first = false;
    return s + "}";
  }
  return "n";
}
