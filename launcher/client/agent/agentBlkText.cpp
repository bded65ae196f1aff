#include "agent/agentBlkText.h"

#include "engine2/ioSys/blkTextLimit.h"
#include "engine2/ioSys/dataBlock.h"
#include "tessor2/base/tsFile.h"

#include <cstring>
#include <vector>

bool agent_load_blk_text(const std::string &file, int64_t maxBytes, DataBlock &blk)
{
  const int64_t size = tsGetFileSize(file);
  std::vector<uint8_t> bytes;
  if (size < 0 || size > maxBytes || !tsReadFile(file, bytes)) return false;
  const char *text = reinterpret_cast<const char *>(bytes.data());
  size_t length = bytes.size();
  if (length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3, length -= 3;
  if (length > 0 && memchr(text, 0, length)) return false; // an empty file has no buffer at all
  BlkTextLimit limit(maxBytes); // the files it includes count toward the same bound
  return blk.loadTextBytes(text, int(length), file.c_str());
}
