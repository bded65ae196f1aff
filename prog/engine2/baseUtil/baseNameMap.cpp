/*
 * Releases the names one by one before their pointer array goes.
 */
#include "engine2/baseUtil/baseNameMap.h"

BaseNameMap::~BaseNameMap()
{
  clear();
}

void BaseNameMap::clear()
{
  for (char *name : names) string_allocator->free(name);
  names.clearAndShrink();
  nameCnt = 0;
}
