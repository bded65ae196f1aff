// Bencode reader: reads a byte buffer (package manifests, registry records, update lists) into a value
// tree.
//
//   TsBencode reader;
//   if (!reader.parseFile(path))
//     return false;
//   const TsParserVal &info = reader.result.findMember("info");
//
// Byte strings become strings, integers 64-bit integers (wrapping modulo 2^64 as read), lists arrays
// and dictionaries dictionaries. The reader accepts unsorted and repeated keys (the last one wins),
// leading zeros and a negative zero. A failure is reported only by the false answer and leaves the
// destination holder as it was. Nesting deeper than TsParser::kMaxDepth fails.
#pragma once

#include "tessor2/base/TsParser.h"

class TsBencode : public TsParser
{
public:
  // Reads one value; remaining must be at least 1 (0 fails).
  bool parseValue(const char *&cursor, size_t &remaining, TsParserVal &out) override;

protected:
  bool readInt(const char *&cursor, size_t &remaining, TsParserVal &out);
  bool readString(const char *&cursor, size_t &remaining, TsParserVal &out);
  // Reads "<digits>:" and checks that the length fits in the bytes after the colon.
  bool readLength(const char *&cursor, size_t &remaining, size_t &length);
  bool readList(const char *&cursor, size_t &remaining, TsParserVal &out);
  bool readDict(const char *&cursor, size_t &remaining, TsParserVal &out);
};
