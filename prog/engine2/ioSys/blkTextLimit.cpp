// BlkTextLimit: the per-thread bound on the text of a BLK load (read by the text parser).
#include "engine2/ioSys/blkTextLimit.h"

namespace
{
thread_local int64_t text_limit = -1;
}

BlkTextLimit::BlkTextLimit(int64_t max_bytes) : prev(text_limit)
{
  text_limit = max_bytes < 0 ? 0 : max_bytes;
}

BlkTextLimit::~BlkTextLimit()
{
  text_limit = prev;
}

int64_t blk_text_limit()
{
  return text_limit;
}
