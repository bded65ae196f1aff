// Fuzzes the binary BLK reader. With the first byte's top bit set the rest of the input is the whole
// stream (headers included); otherwise the first byte chooses the version (1 to 3) and the byte order,
// and the rest is the payload behind a matching header, so that the fuzzer spends its time inside
// the tables and block bodies.
//
//   fuzz_blk_binary -max_total_time=600 -rss_limit_mb=2048 fuzz/blk/corpus/binary
#include "fuzzBlkSetup.h"

#include "engine2/ioSys/memIoLoad.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_blk_setup();
  if (size < 1 || size > (1 << 20)) return 0;
  std::vector<uint8_t> stream;
  if (data[0] & 0x80)
    stream.assign(data + 1, data + size);
  else
  {
    const uint32_t version = 1 + (data[0] & 3) % 3;
    const bool big = (data[0] & 0x40) != 0;
    const uint32_t pool = (data[0] >> 2) & 0xF;
    const uint32_t fmt = version | (pool << 16) | (big ? 0x80000000u : 0);
    uint32_t len = uint32_t(size - 1);
    if (big) len = __builtin_bswap32(len);
    stream.resize(12);
    memcpy(stream.data(), "\0BBF", 4);
    memcpy(stream.data() + 4, &fmt, 4);
    memcpy(stream.data() + 8, &len, 4);
    stream.insert(stream.end(), data + 1, data + size);
  }
  InPlaceMemLoadCB cb(stream.data(), int(stream.size()));
  DataBlock blk;
  if (blk.loadFromStream(cb, "fuzz.bin")) fuzz_blk_save(blk);
  return 0;
}
