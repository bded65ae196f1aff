// DObject: the engine's reference-counted object base.
//
// The count starts at 0 and is changed only with interlocked operations, so references may be taken and
// dropped from any thread. Releasing the object when the count reaches 0 is up to the owner (DataBlock
// frees its shared name map through the allocator it came from).
#pragma once

#include <atomic>

class DObject
{
public:
  // Class id of DObject itself for isSubOf.
  static constexpr unsigned CLASS_ID = 1;

  DObject() = default;
  DObject(const DObject &) = delete;
  DObject &operator=(const DObject &) = delete;
  virtual ~DObject();

  // True only for the class id of DObject.
  virtual bool isSubOf(unsigned class_id);
  // Name of the class for diagnostics ("DObject").
  virtual const char *getClassName();

  // Adds one reference; returns the new count.
  int addRef();
  // Drops one reference; returns the new count (the object is not deleted here).
  int delRef();
  // Current number of references.
  int getRefCount() const { return refCount.load(); }

private:
  std::atomic<int> refCount{0};
};
