// Base of the document readers (TsBencode, TsJson): reads a byte buffer or a whole file into the
// parser's result holder.
//
//   TsBencode reader;
//   if (reader.parse(bytes))
//     use(reader.result.findMember("info"));
//
// A parser object is used by one thread at a time.
#pragma once

#include "tessor2/base/TsParserVal.h"

#include <cstddef>
#include <string>
#include <string_view>

class TsParser
{
public:
  // Containers nested deeper than this fail the read, so hostile input cannot exhaust the stack.
  static constexpr int kMaxDepth = 256;

  virtual ~TsParser() = default;

  // Reads the first value of the buffer into result; bytes after it are not examined. An empty buffer
  // gives false. result is not cleared first: a failed read leaves its earlier content, a successful
  // one stores through the holder setters (in place when the kinds match).
  bool parse(const void *data, size_t size);
  bool parse(std::string_view bytes) { return parse(bytes.data(), bytes.size()); }
  // Reads the whole file, then as parse(); an unreadable or empty file gives false.
  bool parseFile(const std::string &path);

  // Reads one value at cursor within remaining bytes into out, advancing cursor and decreasing
  // remaining by exactly the bytes consumed. Containers read their items through this same call.
  virtual bool parseValue(const char *&cursor, size_t &remaining, TsParserVal &out) = 0;

  // The document read by the last successful parse.
  TsParserVal result;

protected:
  // Counts the containers open around the current read; enter() fails beyond kMaxDepth.
  class DepthGuard
  {
  public:
    explicit DepthGuard(TsParser &p) : p_(p) { ++p_.depth_; }
    ~DepthGuard() { --p_.depth_; }
    bool tooDeep() const { return p_.depth_ > kMaxDepth; }

  private:
    TsParser &p_;
  };

private:
  int depth_ = 0;
};
