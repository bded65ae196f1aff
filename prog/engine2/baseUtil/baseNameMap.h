// A plain list of names. Each name is a zero-terminated copy owned by the map and allocated from
// string_allocator; the array of name pointers comes from the allocator given to the constructor.
#pragma once

#include "engine2/baseUtil/tab.h"

class IGenLoad;

class BaseNameMap
{
public:
  explicit BaseNameMap(IMemAlloc *a = main_allocator) : names(a) {}
  ~BaseNameMap();
  BaseNameMap(const BaseNameMap &) = delete;
  BaseNameMap &operator=(const BaseNameMap &) = delete;

  // Frees every name and the array; the map becomes empty.
  void clear();
  // The name at index i; null outside [0, nameCount()).
  const char *getName(int i) const { return i >= 0 && i < nameCnt ? names[i] : nullptr; }
  int nameCount() const { return nameCnt; }

  // Reads a plain name list (binary BLK name table, version 1) from cb; false on a malformed or short
  // table. Defined with the binary BLK reader.
  bool load(IGenLoad &cb, bool same_endian);

protected:
  Tab<char *> names;
  int nameCnt = 0;
};
