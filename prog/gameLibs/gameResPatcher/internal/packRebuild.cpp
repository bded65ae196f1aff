#include "gameLibs/gameResPatcher/internal/packRebuild.h"
#include "gameLibs/gameResPatcher/internal/textureName.h"
#include "gameLibs/gameResPatcher/gameResPatcher.h"

#include "engine2/baseUtil/caseTables.h"
#include "engine2/ioSys/fileIoLoad.h"
#include "engine2/ioSys/fileIoSave.h"
#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "vnfs/guard.h"
#include "vnfs/uniqueFd.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

int (*respatch_internal::rename_into_place)(const char *from, const char *to) = vnfs::rename_over;

namespace
{
constexpr int COPY_PIECE = 32768;

// Where an item's data comes from.
struct Source
{
  int pack;     // index in the installed array
  uint32_t ofs; // data offset in that pack
  int64_t len;  // bytes to copy
};

// Finds a name (null: none) in the installed packs: in the pack of the same path first, and only there
// when it holds the name; otherwise in the others in array order ("moved res"/"moved tex" logged).
// False ("new res"/"new tex" logged) when no pack holds it.
template <class Rec>
bool locate(const DynTab<Rec> &installed, int same, const char *name, int64_t size, const char *kind,
            int (Rec::*find)(const char *) const, int &pack, int &idx)
{
  pack = idx = -1;
  if (name && same >= 0) idx = (installed[same].*find)(name), pack = same;
  for (int k = 0; name && idx < 0 && k < installed.size(); k++)
    if (k != same && (idx = (installed[k].*find)(name)) >= 0)
    {
      pack = k;
      logdbg("moved %s: %s  sz=%d", kind, name, (long long)size);
    }
  if (idx < 0) logdbg("new %s: sz=%d", kind, (long long)size);
  return idx >= 0;
}

// Game resource packs: a resource is taken from an installed resource of the same name and size.
struct GrpKind
{
  using Rec = GrpBinData;
  static int count(const Rec &r) { return int(r.res.size()); }
  static uint32_t ofs(const Rec &r, int i) { return r.res[i].ofs; }
  static int64_t amount(const Rec &r, int i) { return r.res[i].size; }

  static bool find(const Rec &t, int i, const DynTab<Rec> &installed, int same, Source &out)
  {
    const int64_t size = t.res[i].size;
    int pack, idx;
    if (!locate(installed, same, t.resName(i), size, "res", &Rec::findRes, pack, idx)) return false;
    const GrpBinData::Res &src = installed[pack].res[idx];
    if (src.size != size) return false;
    out = {pack, src.ofs, size};
    return true;
  }
};

// Texture packs: a texture is taken from an installed texture of the same name (options aside), format
// and dimensions; the sizes may differ.
struct DxpKind
{
  using Rec = DxpBinData;
  static int count(const Rec &r) { return int(r.tex.size()); }
  static uint32_t ofs(const Rec &r, int i) { return r.tex[i].ofs; }
  // The texture and the zeros that pad it to a multiple of 8 (none after the last one).
  static int64_t amount(const Rec &r, int i)
  {
    const DxpBinData::Rec &t = r.tex[i];
    const int64_t pad = i + 1 < count(r) ? (-(int64_t(t.ofs) + t.size)) & 7 : 0;
    return t.size + pad;
  }

  static bool find(const Rec &t, int i, const DynTab<Rec> &installed, int same, Source &out)
  {
    std::string buf;
    // A texture without a name or with invalid options (logged by the split) cannot be matched.
    const char *name = split_texture_name(t.texName(i), buf);
    const int64_t size = t.tex[i].size;
    int pack, idx;
    if (!locate(installed, same, name, size, "tex", &Rec::findTex, pack, idx)) return false;
    if (!t.sameKind(i, installed[pack], idx)) return false;
    out = {pack, installed[pack].tex[idx].ofs, std::min(size, installed[pack].tex[idx].size)};
    return true;
  }
};

// Writes the data of a closed file to the disk, so that the rename that follows never puts a file whose
// data is still only in memory in place of the old pack (after a power loss the pack would read as
// zeros or be cut short). fsync through a descriptor of our own: any descriptor of the file syncs it.
bool sync_file(const char *path)
{
  const vnfs::UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0;
}

// Compares the start of the pack file with the new header image.
enum class Existing
{
  MISSING,
  DAMAGED,
  DIFFERENT,
  IDENTICAL,
};

Existing compare_with_header(const std::string &path, const std::vector<uint8_t> &hdr)
{
  FullFileLoadCB in(path.c_str(), DF_READ | DF_IGNORE_MISSING);
  if (!in.fileHandle) return Existing::MISSING;
  std::vector<uint8_t> buf(hdr.size());
  size_t got = 0;
  while (got < buf.size())
  {
    const int n = in.readSome(buf.data() + got, int(std::min<size_t>(buf.size() - got, COPY_PIECE)));
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got < buf.size()) return Existing::DAMAGED;
  return memcmp(buf.data(), hdr.data(), hdr.size()) == 0 ? Existing::IDENTICAL : Existing::DIFFERENT;
}

template <class Kind> class PackRebuilder
{
  using Rec = typename Kind::Rec;

public:
  PackRebuilder(DynTab<Rec> &installed_packs, IGameResPatchProgressBar *progress, bool dry_run,
                ResPatchCounters &c)
      : installed(installed_packs), streams(size_t(installed_packs.size())), pbar(progress), dryRun(dry_run),
        counters(c)
  {
  }
  ~PackRebuilder() { streams.clear(); }

  bool run(const DynTab<Rec> &headers)
  {
    for (const Rec &h : headers) stageTotal += h.totalSize;
    for (const Rec &h : headers)
      if (!rebuildOne(h)) return false;
    return true;
  }

private:
  bool cancelled() const { return pbar && pbar->isCancelled(); }

  void report()
  {
    if (!pbar) return;
    // An empty stage (no bytes at all) is complete from the start.
    int64_t v = stageTotal > 0 ? done * 1000 / stageTotal : 1000;
    pbar->setPatchProgress(int(std::clamp<int64_t>(v, 0, 1000)));
  }

  // The read stream of an installed pack, opened on first use; null when it does not open.
  FullFileLoadCB *source(int pack)
  {
    Stream &s = streams[size_t(pack)];
    if (!s.cb && !s.failed)
    {
      s.cb = std::make_unique<FullFileLoadCB>(installed[pack].packName.c_str());
      if (!s.cb->fileHandle)
      {
        logerr("failed to open %s", installed[pack].packName.c_str());
        s.cb.reset();
        s.failed = true;
      }
    }
    return s.cb.get();
  }

  // Copies len bytes from the source to the temporary file. A failing read of the source leaves the range
  // zero (the downloader then fetches it) and gives false; a failing write throws.
  static bool copy(FullFileLoadCB &src, uint32_t src_ofs, FullFileSaveCB &out, uint32_t dst_ofs, int64_t len)
  {
    out.seekTo(int(dst_ofs));
    try
    {
      src.seekTo(int(src_ofs));
      char buf[COPY_PIECE];
      for (int64_t left = len; left > 0;)
      {
        const int n = int(std::min<int64_t>(left, COPY_PIECE));
        src.read(buf, n);
        out.write(buf, n);
        left -= n;
      }
      return true;
    }
    catch (const IGenLoad::LoadException &e)
    {
      logerr("failed to read %s at %d: %s", src.targetName(), (long long)src_ofs, e.excDesc);
    }
    out.seekTo(int(dst_ofs));
    write_zeros(out, int(len));
    return false;
  }

  void dropInstalled(int pack)
  {
    streams.erase(streams.begin() + pack);
    installed.erase(pack);
  }

  // Returns false when cancelled.
  bool rebuildOne(const Rec &h)
  {
    if (cancelled()) return false;
    counters.total += h.totalSize;
    const std::string &path = h.packName;
    const std::string tmp = path + ".1";

    switch (compare_with_header(path, h.hdrImage))
    {
    case Existing::IDENTICAL:
      logdbg("skipping identical %s", path.c_str());
      erase_file(tmp.c_str());
      counters.identical += h.totalSize;
      done += h.totalSize;
      report();
      return true;
    case Existing::DAMAGED:
      logdbg("damaged %s", path.c_str());
      break;
    default:
      break;
    }

    int same = -1;
    for (int k = 0; k < installed.size() && same < 0; k++)
      if (str_icmp(installed[k].packName.c_str(), path.c_str()) == 0) same = k;

    // Full size, so that the file reads as zeros wherever nothing is copied; a header that claims less
    // than itself still gets room for the header image.
    const int64_t hdrSize = int64_t(h.hdrImage.size());
    const int64_t fileSize = std::max(h.totalSize, hdrSize);
    if (fileSize > INT32_MAX)
    {
      // File positions of the streams are 32-bit.
      logerr("cannot rebuild %s: %lld bytes is too large", path.c_str(), (long long)fileSize);
      return true;
    }
    std::unique_ptr<FullFileSaveCB> out;
    if (!dryRun)
    {
      out = std::make_unique<FullFileSaveCB>(tmp.c_str());
      if (!out->fileHandle)
      {
        logerr("failed to create temp: %s", tmp.c_str());
        return true;
      }
    }
    auto discard = [&]()
    {
      if (!out) return;
      out.reset();
      erase_file(tmp.c_str());
    };

    int64_t reused = 0;
    try
    {
      if (out)
      {
        out->seekTo(int(fileSize - 4));
        write_zeros(*out, 4);
        out->seekTo(0);
        out->write(h.hdrImage.data(), int(hdrSize));
      }
      reused += hdrSize;
      done += hdrSize;

      for (int i = 0; i < Kind::count(h); i++)
      {
        if (cancelled())
        {
          discard();
          return false;
        }
        const int64_t amount = Kind::amount(h, i);
        Source src;
        if (Kind::find(h, i, installed, same, src))
        {
          FullFileLoadCB *in = source(src.pack);
          if (!in) continue; // stays zero, and is not counted as done
          if (!out || copy(*in, src.ofs, *out, Kind::ofs(h, i), src.len)) reused += amount;
        }
        done += amount;
        report();
      }

      // The installed pack's file is about to be replaced: later packs cannot copy from it.
      if (same >= 0) dropInstalled(same);

      if (out)
      {
        out->flush();
        out->close();
        out.reset();
        if (!sync_file(tmp.c_str()))
        {
          logerr("failed to sync %s: %s", tmp.c_str(), strerror(errno));
          erase_file(tmp.c_str());
          return true;
        }
        // rename() replaces the pack in one step: a failure leaves the old pack as it was.
        if (respatch_internal::rename_into_place(tmp.c_str(), path.c_str()) != 0)
        {
          logerr("failed to rename %s to %s: %s", tmp.c_str(), path.c_str(), strerror(errno));
          erase_file(tmp.c_str());
          return true;
        }
      }
    }
    catch (const TalunException &e)
    {
      // A full disk or a failing write: this pack keeps its old file, the others go on.
      logerr("failed to rebuild %s: %s", path.c_str(), e.excDesc);
      discard();
      return true;
    }
    counters.reused += reused;
    return true;
  }

  struct Stream
  {
    std::unique_ptr<FullFileLoadCB> cb;
    bool failed = false;
  };

  DynTab<Rec> &installed;
  std::vector<Stream> streams; // one per installed pack, opened when first needed
  IGameResPatchProgressBar *pbar;
  bool dryRun;
  ResPatchCounters &counters;
  int64_t stageTotal = 0;
  int64_t done = 0;
};
} // namespace

bool rebuild_grp_packs(const DynTab<GrpBinData> &headers, DynTab<GrpBinData> &installed,
                       IGameResPatchProgressBar *pbar, bool dry_run, ResPatchCounters &counters)
{
  return PackRebuilder<GrpKind>(installed, pbar, dry_run, counters).run(headers);
}

bool rebuild_dxp_packs(const DynTab<DxpBinData> &headers, DynTab<DxpBinData> &installed,
                       IGameResPatchProgressBar *pbar, bool dry_run, ResPatchCounters &counters)
{
  return PackRebuilder<DxpKind>(installed, pbar, dry_run, counters).run(headers);
}
