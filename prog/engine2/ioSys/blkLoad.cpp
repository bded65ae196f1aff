// Loading a BLK file or stream: DataBlock::load and DataBlock::loadFromStream. The first 12 bytes of a
// stream choose between binary BLK, BLK text in a binary wrapper, and plain BLK text.
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/fileIoLoad.h"
#include "engine2/ioSys/genIo.h"
#include "engine2/ioSys/internal/blkBinaryReader.h"
#include "engine2/ioSys/internal/dataBlockReport.h"
#include "engine2/osApiWrappers/dagFileHooks.h"
#include "engine2/osApiWrappers/dagFileVromfs.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
constexpr int HEADER_SIZE = 12;
constexpr int READ_STEP = 16384;
constexpr int REQUIRED_VERSION = 3;

uint32_t le32(const unsigned char *p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool has_bom(const unsigned char *p, int n)
{
  return n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// Reads up to n bytes, fewer only at the end of the stream.
int read_up_to(IGenLoad &cb, void *dst, int n)
{
  int got = 0;
  while (got < n)
  {
    const int r = cb.readSome(static_cast<char *>(dst) + got, n - got);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

// Largest text a stream may hand to the text loader; positions in the text are ints.
constexpr int MAX_STREAM_TEXT = INT32_MAX / 2;

// Makes room for n more bytes. The capacity grows by at least half each time, so a stream read in
// steps costs a handful of reallocations instead of one per step (each of which may copy everything).
void grow_for(Tab<char> &text, int n)
{
  const int64_t need = int64_t(text.size()) + n;
  if (need <= text.capacity()) return;
  int64_t cap = int64_t(text.capacity()) + text.capacity() / 2;
  if (cap < need) cap = need;
  if (cap > INT32_MAX) cap = INT32_MAX;
  text.reserve(int(cap) - text.size());
}

// Appends the rest of the stream to `text` in reads of READ_STEP bytes until a read comes back short.
// False when the text would grow past MAX_STREAM_TEXT.
bool read_rest(IGenLoad &cb, Tab<char> &text)
{
  for (;;)
  {
    const int at = text.size();
    if (at > MAX_STREAM_TEXT) return false;
    grow_for(text, READ_STEP);
    text.resize(at + READ_STEP);
    const int r = cb.readSome(text.begin() + at, READ_STEP);
    text.resize(at + (r > 0 ? r : 0));
    if (r < READ_STEP) return true;
  }
}

// Reads exactly n bytes into `text`, growing it as the bytes arrive (n comes from the stream and is not
// trusted for a single allocation). False on a short read.
bool read_exact(IGenLoad &cb, Tab<char> &text, uint32_t n)
{
  if (n > uint32_t(MAX_STREAM_TEXT)) return false;
  while (uint32_t(text.size()) < n)
  {
    const int at = text.size();
    const uint32_t left = n - uint32_t(at);
    const int step = int(left < uint32_t(READ_STEP) * 64 ? left : uint32_t(READ_STEP) * 64);
    grow_for(text, step);
    text.resize(at + step);
    const int r = read_up_to(cb, text.begin() + at, step);
    text.resize(at + (r > 0 ? r : 0));
    if (r < step) return false;
  }
  return true;
}
int skip_bom(const unsigned char *hdr)
{
  return has_bom(hdr, HEADER_SIZE) ? 3 : 0;
}
} // namespace

bool DataBlock::loadFromStream(IGenLoad &cb, const char *fname)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(false);
  // The name may point into this tree's own pool (messageFileName()), which reset() frees: keep a copy.
  const std::string fname_keep = fname ? fname : "";
  if (fname) fname = fname_keep.c_str();
  const char *msg_name = fname ? fname : "";
  reset();
  if (fname) nameMap->setSrcFileName(fname);
  auto fail_read = [&]()
  {
    setValid(false);
    DATABLOCK_REPORT(fatalIfLoadFails, "BLK read error: '%s'", msg_name);
    return false;
  };
  auto refuse = [&]()
  {
    setValid(false);
    return false;
  };
  try
  {
    // Header seeks are relative to where the stream stood when the load began.
    const int base = cb.tell();
    unsigned char hdr[HEADER_SIZE];
    int n = read_up_to(cb, hdr, HEADER_SIZE);
    if (n < HEADER_SIZE)
    {
      const int skip = has_bom(hdr, n) ? 3 : 0;
      cb.seekTo(base + skip);
      n = read_up_to(cb, hdr, HEADER_SIZE);
      if (n > 0 && hdr[0] == 0) return fail_read();
      return loadTextBytes(reinterpret_cast<const char *>(hdr), n, fname);
    }

    const uint32_t w0 = le32(hdr), w1 = le32(hdr + 4), w2 = le32(hdr + 8);
    if (memcmp(hdr,
               "blk \0"
               "1.1",
               8) == 0)
    {
      DATABLOCK_REPORT(fatalIfLoadFails, "obsolete binary BLK: format 1.1, <%s>", msg_name);
      return refuse();
    }
    if (memcmp(hdr, "\0\0SB", 4) == 0 && memcmp(hdr + 8, "\0blk", 4) == 0)
    {
      Tab<char> text(main_allocator);
      if (!read_exact(cb, text, w1)) return refuse();
      return loadTextBytes(text.begin(), text.size(), fname);
    }
    if (memcmp(hdr, "\0BBF", 4) == 0)
    {
      const int version = int16_t(w1 & 0xFFFF);
      if (version < 1 || version > REQUIRED_VERSION)
      {
        DATABLOCK_REPORT(fatalIfLoadFails, "wrong format: %d, required %d, <%s>", int(w1 & 0xFFFF),
                         REQUIRED_VERSION, msg_name);
        return refuse();
      }
      const bool big_endian = (w1 >> 31) != 0;
      const uint32_t len = big_endian ? __builtin_bswap32(w2) : w2;
      const int64_t end = int64_t(cb.tell()) + len;
      bool valid = false;
      if (end <= INT32_MAX)
      {
        if (version == 3)
        {
          // The pool announced by the file, never more than the payload could fill.
          const uint32_t pool = ((w1 >> 16) & 0x7FFF) * 1024u;
          nameMap->resetPool(int(pool < len ? pool : len));
        }
        DataBlockBinaryReader reader(*this, cb, !big_endian, version, end);
        valid = reader.load() && cb.tell() == end;
      }
      if (!valid) return fail_read();
      setValid(true);
      if (fname) nameMap->setSrcFileName(fname);
      compact();
      return true;
    }
    if (hdr[0] == 0 && hdr[1] == 'B' && hdr[2] == 'B' && (hdr[3] == 'Z' || hdr[3] == 'z'))
    {
      // Packed binary BLK: no unpacker exists in this system.
      DATABLOCK_REPORT(fatalIfLoadFails, "wrong format: %c%c%c%c, unpackHandler not installed", ' ', 'B', 'B',
                       char(hdr[3]));
      return refuse();
    }
    (void)w0;
    // Text never starts with a zero byte: this is a binary stream of no known kind.
    if (hdr[skip_bom(hdr)] == 0) return fail_read();

    Tab<char> text(main_allocator);
    const int skip = skip_bom(hdr);
    text.append(HEADER_SIZE - skip, reinterpret_cast<const char *>(hdr) + skip);
    if (!read_rest(cb, text)) return fail_read();
    return loadText(text, fname);
  }
  catch (const TalunException &)
  {
    reset();
    return fail_read();
  }
}

bool DataBlock::load(const char *fname)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(false);
  // The name may point into this tree's own pool (messageFileName()), which reset() frees: keep a copy.
  const std::string fname_keep = fname ? fname : "";
  if (fname) fname = fname_keep.c_str();
  reset();
  if (!fname || !*fname)
  {
    setValid(false);
    DATABLOCK_REPORT(fatalIfFileMissing, "invalid BLK filename: '%s'", fname ? fname : "");
    return false;
  }

  const std::string candidates[4] = {fname, std::string(fname) + ".blk", std::string(fname) + ".bin",
                                     std::string(fname) + ".blk.bin"};
  const std::string *found = nullptr;
  for (const std::string &c : candidates)
    if (file_exists(c.c_str()))
    {
      found = &c;
      break;
    }
  if (!found)
  {
    logdbg("Unable to load BLK from files \"%s\", \"%s.blk\", \"%s.bin\", \"%s.blk.bin\"", fname, fname,
           fname, fname);
    setValid(false);
    if (fatalIfFileMissing && df_missing_file_hook) df_missing_file_hook(fname);
    DATABLOCK_REPORT(fatalIfFileMissing, "BLK not found: '%s'", fname);
    return false;
  }

  const char *name = found->c_str();
  nameMap->setSrcFileName(name);
  FullFileLoadCB cb(name);
  if (!cb.fileHandle)
  {
    setValid(false);
    DATABLOCK_REPORT(fatalIfLoadFails, "BLK not found: '%s'", name);
    return false;
  }
  if (df_length(cb.fileHandle) < 0)
  {
    setValid(false);
    DATABLOCK_REPORT(fatalIfLoadFails, "Bad BLK file: '%s'", name);
    return false;
  }
  if (!loadFromStream(cb, name)) return false;

  // A patch overlay for the file in the mounted read-only images is applied on top.
  const std::string patch_name = *found + ".patch";
  VromfsFileRef ref;
  if (vromfs_lookup_through_base_paths(patch_name.c_str(), &ref) && ref.data && ref.size >= 0 &&
      ref.size < INT32_MAX - 3)
  {
    Tab<char> text(main_allocator);
    text.reserve(int(ref.size) + 3);
    text.append(int(ref.size), ref.data);
    if (!loadText(text, ".patch"))
    {
      logerr("failed to patch BLK after loading with: %s", patch_name.c_str());
      return false;
    }
    logdbg("patched BLK after loading with: %s", patch_name.c_str());
  }
  return true;
}
