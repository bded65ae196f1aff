/*
 * Bounds-checked access to the text vector; an index past the end gives null.
 */
#include "tessor2/base/TsStrings.h"

void TsStrings::release()
{
  delete this;
}

uint32_t TsStrings::count() const
{
  return uint32_t(texts_.size());
}

const char *TsStrings::get(uint32_t index) const
{
  return index < texts_.size() ? texts_[index].c_str() : nullptr;
}
