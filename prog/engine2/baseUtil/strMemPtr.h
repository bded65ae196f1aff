// Owner of a text buffer taken from string_allocator: frees it there at the end of its scope.
#pragma once

#include "engine2/memory/memAlloc.h"

struct StrMemPtr
{
  char *str = nullptr;

  StrMemPtr() = default;
  explicit StrMemPtr(char *s) : str(s) {}
  ~StrMemPtr()
  {
    string_allocator->free(str);
    str = nullptr;
  }
  StrMemPtr(const StrMemPtr &) = delete;
  StrMemPtr &operator=(const StrMemPtr &) = delete;

  const char *get() const { return str; }
};
