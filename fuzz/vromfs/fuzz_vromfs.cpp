// Fuzzes the read-only file-system dump loader: any input, loaded from memory and from a file (with and
// without a verification callback), must load or give null without a fault; a loaded image is mounted
// and every file in it is looked up and read through df_open.
//
//   mkdir -p corpus && python3 tests/prog/engine2/ioSys/vromfs/make_vromfs.py corpus
//   fuzz_vromfs -max_total_time=600 -max_len=8192 corpus
#include "engine2/ioSys/internal/vromfsContent.h"
#include "engine2/ioSys/vromfsLoad.h"
#include "engine2/kernel/debug.h"
#include "engine2/memory/memAlloc.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "engine2/osApiWrappers/vromfs.h"

#include <stdint.h>
#include <stdio.h>
#include <string>
#include <unistd.h>

namespace
{
bool accept_all(const void *const *chunks, const int *sizes, const void *sig, int sig_len)
{
  // Touch every chunk so that a wrong pointer or size shows up under the sanitizer.
  unsigned sum = 0;
  for (int i = 0; chunks && chunks[i]; i++)
    for (int j = 0; j < sizes[i]; j++) sum += static_cast<const uint8_t *>(chunks[i])[j];
  for (int j = 0; j < sig_len; j++) sum += static_cast<const uint8_t *>(sig)[j];
  return sum != 1;
}

void exercise(VromfsImage *img)
{
  add_vromfs(img, false, "fz/");
  // A file-backed image names a file on disk to read from; the fuzzer must not open arbitrary paths.
  const bool backed = vromfs_internal::is_file_backed(img);
  uint32_t n = vromfs_internal::name_count(img);
  for (uint32_t i = 0; i < n && i < 256; i++)
  {
    const char *name = vromfs_internal::name_at(img, i);
    if (!name) continue;
    std::string full = std::string("fz/") + name;
    VromfsImage *where = nullptr;
    VromfsFileData d = vromfs_find_file(full.c_str(), &where);
    volatile char sink = 0;
    for (int64_t k = 0; d.data && k < d.size; k++) sink = sink + d.data[k];
    file_ptr_t fp = backed ? nullptr : df_open(full.c_str(), DF_READ | DF_VROMFS_ONLY | DF_IGNORE_MISSING);
    if (fp)
    {
      char buf[512];
      while (df_read(fp, buf, sizeof(buf)) > 0)
      {
      }
      df_close(fp);
    }
  }
  remove_vromfs(img);
}

const std::string &dump_path()
{
  static const std::string p = "/tmp/fuzz_vromfs_" + std::to_string(getpid()) + ".bin";
  return p;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  set_debug_output_sink([](const char *) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (VromfsImage *img = load_vromfs_dump_from_mem(data, int64_t(size), main_allocator))
  {
    exercise(img);
    main_allocator->free(img);
  }
  FILE *f = fopen(dump_path().c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  VromfsExtraChunk extra{"k", 1};
  for (vromfs_verify_fn verify : {(vromfs_verify_fn) nullptr, accept_all})
    if (VromfsImage *img = load_vromfs_dump(dump_path().c_str(), main_allocator, verify, &extra))
    {
      exercise(img);
      main_allocator->free(img);
    }
  return 0;
}
