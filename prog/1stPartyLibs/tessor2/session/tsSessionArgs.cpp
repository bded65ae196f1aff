/*
 * Validates caller arguments and copies them into owned containers, leaving the output untouched
 * on failure.
 */
#include "tessor2/session/internal/tsSessionArgs.h"

bool tsRequiredSet(const char *const *texts, uint32_t count, std::set<std::string> &out)
{
  if (!texts || count == 0) return false;
  // Filled apart from out, so a bad entry halfway through leaves no partial result; duplicates
  // collapse into one.
  std::set<std::string> set;
  for (uint32_t i = 0; i < count; ++i)
  {
    if (!tsRequired(texts[i])) return false;
    set.insert(texts[i]);
  }
  out = std::move(set);
  return true;
}

bool tsCopyBytes(const void *bytes, uint32_t length, std::vector<uint8_t> &out)
{
  if (!bytes && length) return false;
  const auto *p = static_cast<const uint8_t *>(bytes);
  out.assign(p, p + length);
  return true;
}
