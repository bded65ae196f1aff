/*
 * Implements the counted base class; delRef only reports that the count reached zero, leaving
 * release to the caller.
 */
#include "engine2/ioSys/dObject.h"

#include "engine2/osApiWrappers/interlocked.h"

DObject::~DObject() = default;

bool DObject::isSubOf(unsigned class_id)
{
  return class_id == CLASS_ID;
}

const char *DObject::getClassName()
{
  return "DObject";
}

int DObject::addRef()
{
  return interlocked_increment(refCount);
}

int DObject::delRef()
{
  return interlocked_decrement(refCount);
}
