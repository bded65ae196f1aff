/*
 * Holds its own copy of a byte block, so the pointer from data() stays good until release().
 */
#include "tessor2/session/TsBinary.h"

#include "tessor2/session/internal/tsNewOrNull.h"

void TsBinary::release()
{
  delete this;
}

size_t TsBinary::size() const
{
  return bytes_.size();
}

const uint8_t *TsBinary::data() const
{
  return bytes_.data();
}

TsBinary *tsBinaryFromBytes(const std::vector<uint8_t> &bytes)
{
  if (bytes.empty()) return nullptr;
  return tsNewOrNull<TsBinary>(bytes);
}
