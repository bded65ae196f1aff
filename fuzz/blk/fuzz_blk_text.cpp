// Fuzzes the BLK text reader (and the writer over what it accepted): any input must load or fail
// with a message, without a fault, a hang or unbounded memory.
//
//   fuzz_blk_text -max_total_time=600 -rss_limit_mb=2048 fuzz/blk/corpus/text
#include "fuzzBlkSetup.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_blk_setup();
  if (size > (1 << 20)) return 0;
  DataBlock blk;
  if (blk.loadTextBytes(reinterpret_cast<const char *>(data), int(size), "fuzz.blk")) fuzz_blk_save(blk);
  return 0;
}
