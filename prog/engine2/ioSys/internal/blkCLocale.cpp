#include "engine2/ioSys/internal/blkCLocale.h"

namespace blk_internal
{
CLocaleScope::CLocaleScope()
{
  // Made once and never freed: the C locale is shared by every thread's BLK reads and writes.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  if (c_locale) prev = uselocale(c_locale);
}

CLocaleScope::~CLocaleScope()
{
  if (prev) uselocale(prev);
}
} // namespace blk_internal
