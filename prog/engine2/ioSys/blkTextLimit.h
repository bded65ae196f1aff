// A smaller bound on the BLK text one load may read, for callers that load text from folders others can
// write to.
//
// While a BlkTextLimit object lives on a thread, every BLK text load on that thread fails (as a load
// error, "included text too large") once the text's own bytes and the bytes of the files it includes,
// counted at every include statement, would exceed the limit. Without one, only the engine's general
// bound on included text applies. Limits nest: the innermost one counts.
//
//   {
//     BlkTextLimit limit(64 * 1024);
//     ok = blk.loadTextBytes(bytes, len, path);   // the file and its includes: 64 KiB at most
//   }
#pragma once

#include <cstdint>

class BlkTextLimit
{
public:
  explicit BlkTextLimit(int64_t max_bytes);
  ~BlkTextLimit();
  BlkTextLimit(const BlkTextLimit &) = delete;
  BlkTextLimit &operator=(const BlkTextLimit &) = delete;

private:
  int64_t prev;
};

// The limit of the innermost BlkTextLimit living on the calling thread; -1 when there is none.
int64_t blk_text_limit();
