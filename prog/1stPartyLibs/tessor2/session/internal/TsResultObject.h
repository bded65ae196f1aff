// TsResultObject: the result object of one request while the session still holds it.
//
// Request kinds hand out objects of different interfaces (a text, a byte block, a user info, ...),
// and a few hand out a pointer to a plain value (a count, a rate) that the receiver reads but never
// releases. The holder keeps the pointer with the way to free it:
//   - an owned object passes to its receiver (take(), or handOver() once a callback got it); if
//     nobody receives it (a request without callback, a synchronous caller without out value) the
//     holder releases it;
//   - a value cell always stays with the holder and is freed with it;
//   - a marker is a non-null pointer to nothing, which receivers only test against null (the
//     version check's "versions differ"); nobody frees it.
//
//   TsResultObject obj = TsResultObject::owned(new TsSessionString("x"));
//   *out = static_cast<ITessor2String *>(obj.take());   // the receiver owns it now
#pragma once

#include "tessor2/session/internal/tsNewOrNull.h"

#include <utility>

class TsResultObject
{
public:
  TsResultObject() = default;
  // An object released with its release() unless a receiver takes it.
  template <class T> static TsResultObject owned(T *object)
  {
    TsResultObject r;
    r.ptr_ = object;
    r.transferable_ = true;
    if (object) r.free_ = [](void *p) { static_cast<T *>(p)->release(); };
    return r;
  }
  // A new cell holding the value (empty when it cannot be allocated).
  template <class T> static TsResultObject cell(T value)
  {
    TsResultObject r;
    T *p = tsNewOrNull<T>(value);
    r.ptr_ = p;
    if (p) r.free_ = [](void *q) { delete static_cast<T *>(q); };
    return r;
  }

  // The marker: non-null, never freed, never handed over.
  static TsResultObject marker()
  {
    static const char kMarker = 0;
    TsResultObject r;
    r.ptr_ = const_cast<char *>(&kMarker);
    return r;
  }

  TsResultObject(TsResultObject &&other) noexcept { *this = std::move(other); }
  TsResultObject &operator=(TsResultObject &&other) noexcept
  {
    if (this != &other)
    {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
      free_ = std::exchange(other.free_, nullptr);
      transferable_ = std::exchange(other.transferable_, false);
    }
    return *this;
  }
  TsResultObject(const TsResultObject &) = delete;
  TsResultObject &operator=(const TsResultObject &) = delete;
  ~TsResultObject() { reset(); }

  void *get() const { return ptr_; }
  // Hands an owned object to its receiver: the holder forgets it. Only for owned objects.
  void *take()
  {
    free_ = nullptr;
    transferable_ = false;
    return std::exchange(ptr_, nullptr);
  }
  // A callback has received get(): an owned object is the receiver's now, a value cell stays.
  void handOver()
  {
    if (transferable_) take();
  }
  // Frees what the holder still owns and empties it.
  void reset()
  {
    if (free_) free_(ptr_);
    ptr_ = nullptr;
    free_ = nullptr;
    transferable_ = false;
  }

private:
  void *ptr_ = nullptr;
  void (*free_)(void *) = nullptr;
  bool transferable_ = false;
};
