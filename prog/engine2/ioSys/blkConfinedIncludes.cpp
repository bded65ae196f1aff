// BlkConfinedIncludes: the per-thread switch that confines BLK include files (read by the text loader).
#include "engine2/ioSys/blkConfinedIncludes.h"

#include "engine2/ioSys/dataBlock.h"

namespace
{
thread_local bool includes_confined = false;
}

BlkConfinedIncludes::BlkConfinedIncludes() : prev(includes_confined)
{
  includes_confined = true;
}

BlkConfinedIncludes::~BlkConfinedIncludes()
{
  includes_confined = prev;
}

bool blk_includes_confined()
{
  return includes_confined;
}

bool blk_load_confined(DataBlock &blk, const char *fname)
{
  BlkConfinedIncludes confined;
  return blk.load(fname);
}
