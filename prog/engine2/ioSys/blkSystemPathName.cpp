// BlkSystemPathName: the per-thread switch that reads a BLK load's file name as a system path (read by
// the text loader).
#include "engine2/ioSys/blkSystemPathName.h"

namespace
{
thread_local bool name_is_system_path = false;
}

BlkSystemPathName::BlkSystemPathName() : prev(name_is_system_path)
{
  name_is_system_path = true;
}

BlkSystemPathName::~BlkSystemPathName()
{
  name_is_system_path = prev;
}

bool blk_name_is_system_path()
{
  return name_is_system_path;
}
