/*
 * Turns a value tree into bencode by appending to one string: encodeValue tests the kind of a
 * value, writes it and calls itself for list items and dictionary members. The first value that
 * has no bencode form ends the whole walk with false, passed up through every level.
 */
#include "tessor2/base/TsBencoder.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"

#include <charconv>

namespace
{
void appendNumber(std::string &out, auto v)
{
  // The longest 64-bit decimal, such as -9223372036854775808, takes 20 characters, so to_chars
  // always has room and its error code needs no test.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

bool incompatible()
{
  tsLog("Value type incompatible with bencode");
  return false;
}
} // namespace

bool TsBencoder::encodeValue(const TsParserVal &value, std::string &out)
{
  const TsParserVal::Value &v = value.value();
  if (v.isNull()) return incompatible();
  // A boolean also answers isInt (with getInt 0), so it is tested first and written by its value.
  if (v.isBool())
  {
    out.append(v.getBool() ? "i1e" : "i0e");
    return true;
  }
  if (v.isInt())
  {
    out.push_back('i');
    appendNumber(out, v.getInt());
    out.push_back('e');
    return true;
  }
  if (v.isString())
  {
    const TsParserVal::Bytes &b = v.getBytes();
    appendNumber(out, b.size());
    out.push_back(':');
    out.append(b);
    return true;
  }
  if (v.isList())
  {
    out.push_back('l');
    for (const TsParserVal &item : v.getArray())
      if (!encodeValue(item, out)) return false;
    out.push_back('e');
    return true;
  }
  if (v.isDict())
  {
    out.push_back('d');
    // Nothing is sorted here: the keys come out in the order the Dict keeps them.
    for (const auto &[key, member] : v.getDict())
    {
      appendNumber(out, key.size());
      out.push_back(':');
      out.append(key);
      if (!encodeValue(member, out)) return false;
    }
    out.push_back('e');
    return true;
  }
  // A value that matched no test above, such as a float, ends here.
  return incompatible();
}

bool TsBencoder::encode(std::string &out) const
{
  return encodeValue(result, out);
}

bool TsBencoder::encodeToFile(const std::string &path) const
{
  std::string text;
  if (!encode(text)) return false;
  // Replaced atomically: a failed write leaves the old file whole.
  return tsWriteTextFile(path, text, TsWriteMode::Atomic);
}
