// Loading BLK text into a root block: DataBlock::loadText and DataBlock::loadTextBytes.
#include "engine2/ioSys/blkConfinedIncludes.h"
#include "engine2/ioSys/blkSystemPathName.h"
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/internal/blkCLocale.h"
#include "engine2/ioSys/internal/blkParser.h"
#include "engine2/ioSys/internal/dataBlockReport.h"

#include <cstring>
#include <string>

bool DataBlock::loadText(Tab<char> &text, const char *fname)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(false);
  // The name may point into this tree's own pool (messageFileName()), which reset() frees: keep a copy.
  const std::string fname_keep = fname ? fname : "";
  if (fname) fname = fname_keep.c_str();
  // Cut at the first zero byte: zero bytes mark the ends of spliced include files.
  const void *zero = text.size() ? memchr(text.begin(), 0, text.size()) : nullptr;
  if (zero) text.resize(int(static_cast<const char *>(zero) - text.begin()));

  // ".patch" applies the text on top of the current content.
  const bool patch = fname && strcmp(fname, ".patch") == 0;
  if (!patch)
  {
    reset();
    if (fname)
      nameMap->setSrcFileName(fname);
    else
    {
      std::string label = "BLK\n";
      label.append(text.begin(), text.size() < 512 ? text.size() : 512);
      nameMap->setSrcFileName(label.c_str());
    }
  }

  static const char tail[3] = {'\n', '\0', '\0'};
  text.append(3, tail);

  bool ok;
  {
    blk_internal::CLocaleScope c_locale;
    DataBlockParser parser(text, fname, blk_includes_confined(), blk_name_is_system_path());
    ok = parser.parse(*this);
  }
  setValid(ok);
  if (ok) compact();
  return ok;
}

bool DataBlock::loadTextBytes(const char *bytes, int len, const char *fname)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(false);
  // The name may point into this tree's own pool (messageFileName()), which reset() frees: keep a copy.
  const std::string fname_keep = fname ? fname : "";
  if (fname) fname = fname_keep.c_str();
  if (len <= 0)
  {
    reset();
    setValid(true);
    return true;
  }
  Tab<char> text(main_allocator);
  text.reserve(len + 3);
  text.append(len, bytes);
  return loadText(text, fname);
}
