/*
 * Checks and reads the table blocks that packs carry after their fixed head. A block is sized
 * against the stream first and read into memory only then, so the text checks work purely on bytes
 * already held. The name helper gives a pack and its header file the same record name.
 */
#include "gameLibs/gameResPatcher/internal/packTables.h"

#include "engine2/ioSys/genIo.h"
#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/simplifyPath.h"

#include <string.h>

namespace respatch_internal
{
bool text_inside(const std::vector<uint8_t> &block, uint64_t pos, uint64_t limit)
{
  if (pos >= block.size()) return false;
  // With a 10-byte block and pos 6, room is 4, so the terminator must be in bytes 6 to 9.
  uint64_t room = block.size() - pos;
  if (room > limit) room = limit;
  return memchr(block.data() + pos, 0, size_t(room)) != nullptr;
}

bool read_table_block(IGenLoad &cb, uint32_t size, int64_t stream_size, const std::string &pack,
                      std::vector<uint8_t> &block)
{
  // Stream positions are 32-bit, so a block past 2 GiB could not be read either.
  if (stream_size < PACK_HEAD_SIZE || uint64_t(size) > uint64_t(stream_size - PACK_HEAD_SIZE) ||
      size > uint32_t(INT32_MAX - PACK_HEAD_SIZE))
  {
    logerr("%s: header block of %u bytes does not fit the file of %lld bytes", pack.c_str(), size,
           (long long)stream_size);
    return false;
  }
  block.resize(size);
  // A zero size succeeds with an empty block and leaves the stream unread.
  if (size) cb.read(block.data(), int(size));
  return true;
}

void log_corrupted(const std::string &pack, int code)
{
  logerr("file is corrupted: %s (%d)", pack.c_str(), code);
}

std::string pack_name_of(const char *path)
{
  static const char SUFFIX[] = "cache.bin";
  std::string s = path ? path : "";
  const size_t n = sizeof(SUFFIX) - 1;
  // The suffix goes first: "res/a.grpcache.bin" becomes "res/a.grp".
  if (s.size() >= n && s.compare(s.size() - n, n, SUFFIX) == 0) s.resize(s.size() - n);
  simplify_path(s.data());
  // simplify_path shortens the text in place, so the string's length has to be brought back to the
  // terminator.
  s.resize(strlen(s.c_str()));
  return s;
}
} // namespace respatch_internal
