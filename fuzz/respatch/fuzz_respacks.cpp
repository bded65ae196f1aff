// Fuzzes the resource pack readers: any input, read as a game resource pack, a texture pack (versions 1
// and 2, as a pack of the game folder and as a new header), an old header image and a texture option
// text, must load or be refused without a fault. What loads is walked: every name is looked up again,
// and the promises the patcher relies on are checked (data never inside the header or past the pack,
// lookups return what was asked for).
//
//   python3 tests/prog/gameLibs/gameResPatcher/make_respatch.py --corpus corpus
//   fuzz_respacks -max_total_time=600 -max_len=8192 corpus
#include "gameLibs/gameResPatcher/internal/dxpBinData.h"
#include "gameLibs/gameResPatcher/internal/grpBinData.h"
#include "gameLibs/gameResPatcher/internal/oldVromfs.h"
#include "gameLibs/gameResPatcher/internal/textureName.h"

#include "engine2/ioSys/memIoLoad.h"
#include "engine2/ioSys/vromfsLoad.h"
#include "engine2/kernel/debug.h"
#include "engine2/memory/memAlloc.h"

#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
void require(bool promise)
{
  if (!promise) __builtin_trap();
}

void walk(const GrpBinData &d)
{
  require(d.hdrImage.size() % 16 == 0 && d.hdrImage.size() >= 16 + d.block.size());
  for (int i = 0; i < int(d.res.size()); i++)
  {
    const GrpBinData::Res &r = d.res[i];
    require(r.size >= 0);
    if (r.size) require(r.ofs >= d.hdrImage.size() && int64_t(r.ofs) + r.size <= d.totalSize);
    if (const char *name = d.resName(i))
    {
      const int found = d.findRes(name);
      require(found >= 0 && found <= i && strcmp(d.resName(found), name) == 0);
    }
  }
}

void walk(const DxpBinData &d, int64_t expected)
{
  for (int i = 0; i < int(d.tex.size()); i++)
  {
    const DxpBinData::Rec &t = d.tex[i];
    require(t.size >= 0);
    if (t.size) require(t.ofs >= 16 + d.block.size());
    if (expected >= 0) require(int64_t(t.ofs) + t.size <= expected);
    std::string buf;
    const char *stem = split_texture_name(d.texName(i), buf);
    if (!stem) continue;
    const int found = d.findTex(stem);
    require(found >= 0 && found <= i);
    const char *name = d.texName(found);
    const size_t n = strlen(stem);
    require(strncmp(name, stem, n) == 0 && (name[n] == 0 || name[n] == '?'));
    d.sameKind(i, d, found);
  }
}

template <class Load> void each_read(const uint8_t *data, int size, Load load)
{
  try
  {
    InPlaceMemLoadCB cb(data, size);
    load(cb);
  }
  catch (const IGenLoad::LoadException &)
  {
    // A short input: the list loader catches this per pack.
  }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  set_debug_output_sink([](const char *) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > (1u << 24)) return 0;
  const int n = int(size);
  for (int64_t expected : {int64_t(-1), int64_t(size)})
  {
    each_read(data, n,
              [&](IGenLoad &cb)
              {
                GrpBinData d;
                if (load_grp_bin_data(d, cb, expected, n)) walk(d);
              });
    for (bool v1 : {false, true})
      each_read(data, n,
                [&](IGenLoad &cb)
                {
                  DxpBinData d;
                  if (load_dxp_bin_data(d, cb, expected, n, v1)) walk(d, expected);
                });
  }
  each_read(data, n,
            [&](IGenLoad &cb)
            {
              std::vector<uint8_t> img;
              if (!transcode_old_vromfs(img, cb, n)) return;
              require(img.size() <= 64 + 6 * size);
              if (VromfsImage *loaded =
                      load_vromfs_dump_from_mem(img.data(), int64_t(img.size()), main_allocator))
                main_allocator->free(loaded);
            });
  // The input as a texture name with options.
  std::string name(reinterpret_cast<const char *>(data), size < 4096 ? size : 4096);
  name.resize(strlen(name.c_str()));
  std::string buf;
  split_texture_name(name.c_str(), buf);
  return 0;
}
