// ITessor2String and ITessor2Strings: the text and text-list objects the library hands across its
// interfaces (session results, downloader callbacks and the lists they report).
//
// An object behind one of these interfaces belongs to whoever received it, who frees it exactly once
// with release(); there is no reference counting. Every pointer obtained from an object stays valid
// until that release. The interfaces cannot be deleted directly, so release() is the only way out.
//
//   ITessor2Strings *tags = info->getTags();
//   for (uint32_t i = 0; tags && i < tags->count(); ++i)
//     use(tags->get(i));
//   if (tags) tags->release();
//
// Objects hold no lock; one thread uses an object at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// One text, kept zero-terminated. The text may hold zero bytes of its own; length() counts them.
class ITessor2String
{
public:
  // Frees the text and the object.
  virtual void release() = 0;
  // Number of bytes of the text, without the terminating zero.
  virtual size_t length() const = 0;
  // The zero-terminated bytes.
  virtual const char *text() const = 0;

protected:
  ~ITessor2String() = default;
};

// An ordered list of texts.
class ITessor2Strings
{
public:
  // Frees every text and the object.
  virtual void release() = 0;
  // Number of texts.
  virtual uint32_t count() const = 0;
  // The zero-terminated text at index, or null when the index is not below count(). An index of -1
  // converted by the caller reads as 4294967295, so it answers null as well.
  virtual const char *get(uint32_t index) const = 0;

protected:
  ~ITessor2Strings() = default;
};

// Deleter that calls release(), for holding a received object in a std::unique_ptr:
//   std::unique_ptr<ITessor2Strings, TsReleaser> list(project->takeList());
struct TsReleaser
{
  template <class T> void operator()(T *object) const
  {
    if (object) object->release();
  }
};
