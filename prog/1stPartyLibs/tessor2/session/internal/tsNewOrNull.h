// Allocation of result objects that answers null instead of throwing: a session request whose object
// cannot be made reports that by a null object, as its callers expect.
#pragma once

#include <new>
#include <utility>

template <class T, class... Args> T *tsNewOrNull(Args &&...args) noexcept
{
  try
  {
    return new T(std::forward<Args>(args)...);
  }
  catch (const std::bad_alloc &)
  {
    return nullptr;
  }
}
