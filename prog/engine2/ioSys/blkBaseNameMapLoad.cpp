// BaseNameMap::load: the plain name list of binary BLK (the version 1 name table and the string table of
// versions 1 and 2).
#include "engine2/baseUtil/baseNameMap.h"

#include "engine2/ioSys/genIo.h"

#include <cstdint>

namespace
{
constexpr uint32_t MAX_NAMES = 0xFFFF;
constexpr uint16_t MAX_NAME_LEN = 32766;
} // namespace

// Layout: 32-bit count, the 16-bit lengths, the names' bytes back to back, then padding so that the part
// after the count is a multiple of 4 bytes. Names are taken one at a time as they are read, so a count
// or length the data does not hold fails on the short read before much memory is taken.
bool BaseNameMap::load(IGenLoad &cb, bool same_endian)
{
  clear();
  uint32_t count;
  cb.read(&count, 4);
  if (!same_endian) count = __builtin_bswap32(count);
  if (count > MAX_NAMES) return false;
  Tab<uint16_t> lens(main_allocator);
  lens.resize(int(count));
  if (count) cb.read(lens.begin(), int(count) * 2);
  for (uint16_t &len : lens)
  {
    if (!same_endian) len = __builtin_bswap16(len);
    if (len > MAX_NAME_LEN) return false;
  }
  names.reserve(int(count));
  uint32_t bytes = count * 2;
  for (uint16_t len : lens)
  {
    char *name = static_cast<char *>(string_allocator->alloc(len + 1));
    name[len] = '\0';
    names.push_back(name);
    nameCnt++;
    if (len) cb.read(name, len);
    bytes += len;
  }
  char pad[4];
  if (bytes & 3) cb.read(pad, int(4 - (bytes & 3)));
  return true;
}
