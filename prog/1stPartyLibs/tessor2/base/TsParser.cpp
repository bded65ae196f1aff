/*
 * Resets the nesting count and hands the buffer to the derived reader's parseValue(), which fills
 * result; a file is first loaded whole into memory.
 */
#include "tessor2/base/TsParser.h"

#include "tessor2/base/tsFile.h"

#include <cstdint>
#include <vector>

bool TsParser::parse(const void *data, size_t size)
{
  if (!data || size == 0) return false;
  const char *cursor = static_cast<const char *>(data);
  depth_ = 0;
  return parseValue(cursor, size, result);
}

bool TsParser::parseFile(const std::string &path)
{
  std::vector<uint8_t> bytes;
  if (!tsReadFile(path, bytes) || bytes.empty()) return false;
  return parse(bytes.data(), bytes.size());
}
