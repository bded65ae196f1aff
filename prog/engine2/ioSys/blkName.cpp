/*
 * Tests a name by length, first byte and control characters, letting UTF-8 bytes pass.
 */
#include "engine2/ioSys/blkName.h"

bool blk_name_fits(std::string_view name)
{
  if (name.empty() || name.size() > kBlkMaxNameLength || name[0] == '@') return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}
