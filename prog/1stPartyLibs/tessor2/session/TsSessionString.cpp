/*
 * Gives read access to a held text; pointers from text() end with release().
 */
#include "tessor2/session/TsSessionString.h"

void TsSessionString::release()
{
  delete this;
}

size_t TsSessionString::length() const
{
  return text_.size();
}

const char *TsSessionString::text() const
{
  return text_.c_str();
}
