// Fuzzes the bencode reader: any input must read or fail without a fault. Whatever reads is written
// back (the tree of a bencode document is always writable) and the canonical form must be a fixed
// point: reading it gives a tree that writes the same bytes again.
//
//   fuzz_bencode -max_total_time=600 corpus/bencode
#include "tessor2/base/TsBencoder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  TsBencoder first;
  if (!first.parse(data, size)) return 0;
  std::string canonical;
  if (!first.encode(canonical)) std::abort();
  TsBencoder second;
  std::string again;
  if (!second.parse(canonical) || !second.encode(again) || again != canonical) std::abort();
  return 0;
}
