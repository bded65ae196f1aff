/*
 * Loads the whole manifest into memory, parses it as bencode and follows two nested lookups;
 * failures end in an empty text, not an error code.
 */
#include "tessor2/session/tsTspVersion.h"

#include "tessor2/base/TsBencode.h"
#include "tessor2/base/tsFile.h"

#include <cstdint>
#include <vector>

std::string tsReadTspVersion(const std::string &path)
{
  std::vector<uint8_t> bytes;
  if (!tsReadFile(path, bytes)) return std::string();
  TsBencode reader;
  if (!reader.parse(bytes.data(), bytes.size())) return std::string();
  return reader.result.findMember("tsp").findMember("version").toString();
}
