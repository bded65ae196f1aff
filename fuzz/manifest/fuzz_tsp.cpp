// Fuzzes the manifest reader: any input must parse or fail without a fault, and a manifest that
// parses must hold only what the reader promises: file paths that stay inside the game folder,
// positive sizes, and tag indexes that name existing files.
//
//   /usr/bin/python3 tests/prog/1stPartyLibs/tessor2/downloader/manifest/make_manifests.py CORPUS
//   fuzz_tsp -max_total_time=600 CORPUS
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/tsdTsp.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool quiet = (tsSetLogSink(nullptr), true);
  (void)quiet;
  TsdTspData tsp;
  if (!tsdParseTsp(std::string_view(reinterpret_cast<const char *>(data), size), tsp,
                   TSD_TSP_KEEP_PIECES | TSD_TSP_KEEP_EXTRA))
    return 0;
  for (const TsdTspFileRecord &file : tsp.files)
    if (!tsPathIsConfined(file.path) || file.size <= 0 || file.hash.empty()) std::abort();
  for (const auto &entry : tsp.tagFiles)
    for (int32_t index : entry.second)
      if (index < 0 || size_t(index) >= tsp.files.size() || !tsp.files[size_t(index)].tags.count(entry.first))
        std::abort();
  return 0;
}
