// Bencode writer: writes the value tree held in its own result as canonical bencode.
//
//   TsBencoder enc;
//   enc.result.dictMember("folder").setString(path);
//   enc.encodeToFile(recordPath);
//
// Dictionary keys come out in unsigned byte order, each once; integers in plain decimal; booleans as
// i1e / i0e. Floats and null values cannot be written: "Value type incompatible with bencode" is
// logged to the library log and the write fails. It also reads (TsBencode).
#pragma once

#include "tessor2/base/TsBencode.h"

#include <string>

class TsBencoder : public TsBencode
{
public:
  // Appends the bencode of result to out (callers pass an empty string). On false, out holds what was
  // written before the value that failed.
  bool encode(std::string &out) const;
  // Encodes into a fresh string; only when that succeeds is it written as the whole file (replaced
  // atomically, so a failed write leaves the old file). On an encoding failure no file is touched.
  bool encodeToFile(const std::string &path) const;

protected:
  static bool encodeValue(const TsParserVal &value, std::string &out);
};
