#include "tessor2/base/tsBlkFile.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/memIoLoad.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsSysPath.h"

#include <climits>
#include <cstdint>
#include <vector>

bool tsLoadBlkFile(DataBlock &blk, const std::string &path)
{
  if (tsSysPathFitsLibrary(path)) return blk.load(path.c_str());
  std::vector<uint8_t> bytes;
  if (!tsReadFile(path, bytes) || bytes.size() > size_t(INT_MAX))
  {
    blk.reset();
    return false;
  }
  MemGeneralLoadCB stream(bytes.data(), int(bytes.size()));
  return blk.loadFromStream(stream, path.c_str());
}
