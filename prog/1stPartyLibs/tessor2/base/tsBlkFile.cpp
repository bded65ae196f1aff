/*
 * Reads a whole file into memory and parses it as BLK from there, either in any form or as text of
 * bounded size. A file refused before parsing leaves the block reset.
 */
#include "tessor2/base/tsBlkFile.h"

#include "engine2/ioSys/blkSystemPathName.h"
#include "engine2/ioSys/blkTextLimit.h"
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/memIoLoad.h"
#include "tessor2/base/tsFile.h"

#include <climits>
#include <cstring>
#include <vector>

bool tsLoadBlkFile(DataBlock &blk, const std::string &path)
{
  std::vector<uint8_t> bytes;
  // The stream takes its length as an int, so larger files are refused.
  if (!tsReadFile(path, bytes) || bytes.size() > size_t(INT_MAX))
  {
    blk.reset();
    return false;
  }
  BlkSystemPathName named;
  MemGeneralLoadCB stream(bytes.data(), int(bytes.size()));
  return blk.loadFromStream(stream, path.c_str());
}

bool tsLoadBlkTextFile(DataBlock &blk, const std::string &path, int64_t maxBytes)
{
  const int64_t size = tsGetFileSize(path);
  std::vector<uint8_t> bytes;
  // The first size check avoids reading an oversized file; the second catches one that grew in
  // between.
  if (size < 0 || size > maxBytes || !tsReadFile(path, bytes) || int64_t(bytes.size()) > maxBytes)
  {
    blk.reset();
    return false;
  }
  const char *text = reinterpret_cast<const char *>(bytes.data());
  size_t length = bytes.size();
  if (length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3, length -= 3;
  if (length > 0 && memchr(text, 0, length)) // an empty file has no buffer at all
  {
    blk.reset();
    return false;
  }
  BlkSystemPathName named;
  BlkTextLimit limit(maxBytes); // the files it includes count toward the same bound
  return blk.loadTextBytes(text, int(length), path.c_str());
}
