// Lenient JSON reader for web-service answers: reads a document into a value tree.
//
//   TsJson json;
//   if (json.parse(body) && json.result.isDict())
//     code = json.result.findMember("code").getInt();
//
// Objects become dictionaries, arrays arrays, strings byte strings (UTF-8 as read, "\u" escapes of
// four hexadecimal digits converted to UTF-8, surrogate pairs joined, a lone surrogate U+FFFD), numbers
// with neither fraction nor exponent 64-bit integers (clamped), other numbers ("1.5", "1e-05", "2E+22")
// 32-bit floats, true/false booleans and null a null holder. The reader never insists on separators:
// commas and colons may be missing or repeated, and bytes that start no value are skipped.
// Failures are reported only by the false answer; the destination holder then keeps its content.
// Nesting deeper than TsParser::kMaxDepth fails.
#pragma once

#include "tessor2/base/TsParser.h"

#include <string>

class TsJson : public TsParser
{
public:
  // Skips bytes that start no value; when the input runs out while skipping, answers true and leaves
  // out unchanged. A null cursor or no input answers false.
  bool parseValue(const char *&cursor, size_t &remaining, TsParserVal &out) override;

protected:
  // Each reader is called with the cursor on the byte that chose it.
  bool readObject(const char *&cursor, size_t &remaining, TsParserVal &out);
  bool readArray(const char *&cursor, size_t &remaining, TsParserVal &out);
  bool readString(const char *&cursor, size_t &remaining, TsParserVal &out);
  // Reads the string at cursor into bytes (the shared work of readString and object keys).
  bool readStringBytes(const char *&cursor, size_t &remaining, std::string &bytes);
  // Cursor on the 'u' of "\u": appends the UTF-8 form of the four hexadecimal digits after it (with the
  // low half that follows a high surrogate); fewer than four digits fail.
  bool readUnicodeEscape(const char *&cursor, size_t &remaining, std::string &bytes);
  bool readNumber(const char *&cursor, size_t &remaining, TsParserVal &out);
  bool readBool(const char *&cursor, size_t &remaining, TsParserVal &out);
  bool readNull(const char *&cursor, size_t &remaining, TsParserVal &out);
};
