// Scoped C locale for the BLK reader and writer: numbers in BLK text are always read and written with
// '.' as the decimal point, whatever locale the process has chosen.
#pragma once

#include <locale.h>

namespace blk_internal
{
class CLocaleScope
{
public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope &) = delete;
  CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
  locale_t prev = (locale_t)0;
};
} // namespace blk_internal
