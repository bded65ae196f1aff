// The value kinds of the value tree and the reference-counted container they share.
// Internal to the value tree: callers use TsParserVal's setters and queries.
#pragma once

#include "tessor2/base/TsParserVal.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

namespace tsparser_internal
{
// One allocation holding a container kind's value object together with the container it was made
// with (parsing makes every container this way, which halves its allocations). The block is freed
// when both parts are gone: the value when its holder drops it, the container when its last
// reference is released (copies of the value may keep it longer).
struct CoBlock
{
  std::atomic<unsigned> parts{2};
  void drop()
  {
    if (parts.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(this);
  }
};

// A container with an atomic reference count. Values on different threads may drop their references
// to one container at the same time; nothing else about the container is synchronised.
template <class T> class SharedBox
{
public:
  template <class... A> static SharedBox *make(A &&...args)
  {
    return new SharedBox(nullptr, std::forward<A>(args)...);
  }
  // Builds the container in storage inside block (see CoBlock).
  template <class... A> static SharedBox *makeAt(void *storage, CoBlock *block, A &&...args)
  {
    return new (storage) SharedBox(block, std::forward<A>(args)...);
  }
  SharedBox *addRef()
  {
    refs_.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  void release()
  {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (CoBlock *block = block_)
    {
      this->~SharedBox();
      block->drop();
    }
    else
      delete this;
  }
  T data;

private:
  template <class... A>
  explicit SharedBox(CoBlock *block, A &&...args) : data(std::forward<A>(args)...), block_(block)
  {
  }
  std::atomic<unsigned> refs_{1};
  CoBlock *block_;
};

// Makes a value of container kind V together with its container in one CoBlock.
template <class V, class... A> V *makeCoAllocated(A &&...args)
{
  using Box = typename V::Box;
  struct Layout
  {
    CoBlock head;
    alignas(V) unsigned char value[sizeof(V)];
    alignas(Box) unsigned char box[sizeof(Box)];
  };
  static_assert(offsetof(Layout, head) == 0);
  char *mem = static_cast<char *>(::operator new(sizeof(Layout)));
  CoBlock *block = new (mem) CoBlock;
  Box *box;
  try
  {
    box = Box::makeAt(mem + offsetof(Layout, box), block, std::forward<A>(args)...);
  }
  catch (...)
  {
    ::operator delete(mem);
    throw;
  }
  return new (mem + offsetof(Layout, value)) V(box, block);
}

// The part the string, dictionary and array kinds share: the reference to their shared container and,
// when the value was made together with that container (see makeCoAllocated), the block both live in.
template <class Derived, class T> class BoxedValue : public TsParserVal::Value
{
public:
  using Box = SharedBox<T>;
  explicit BoxedValue(Box *box, CoBlock *block) : box_(box), block_(block) {}
  ~BoxedValue() override { box_->release(); }

protected:
  TsParserVal::Value *clone() const override { return new Derived(box_->addRef()); }
  void destroy() override
  {
    if (CoBlock *block = block_)
    {
      static_cast<Derived *>(this)->~Derived();
      block->drop();
    }
    else
      delete this;
  }

  Box *box_;

private:
  CoBlock *block_;
};
} // namespace tsparser_internal

class TsParserVal::ValueI final : public TsParserVal::Value
{
public:
  explicit ValueI(int64_t v = 0) : v_(v) {}
  bool isInt() const override { return true; }
  bool isNull() const override { return false; }
  int64_t getInt() const override { return v_; }
  double getFloat() const override { return double(v_); }
  std::string toString() const override;
  void setInt(int64_t v) override { v_ = v; }
  bool assignFrom(const Value *other) override;

protected:
  Value *clone() const override { return new ValueI(v_); }

private:
  int64_t v_;
};

class TsParserVal::ValueF final : public TsParserVal::Value
{
public:
  explicit ValueF(float v = 0) : v_(v) {}
  bool isFloat() const override { return true; }
  bool isNull() const override { return false; }
  int64_t getInt() const override;
  double getFloat() const override { return v_; }
  std::string toString() const override;
  void setFloat(float v) override { v_ = v; }
  bool assignFrom(const Value *other) override;

protected:
  Value *clone() const override { return new ValueF(v_); }

private:
  float v_;
};

class TsParserVal::ValueB final : public TsParserVal::Value
{
public:
  explicit ValueB(bool v = false) : v_(v) {}
  // A boolean counts as an integer kind, but reads as integer 0 and text "".
  bool isInt() const override { return true; }
  bool isBool() const override { return true; }
  bool isNull() const override { return false; }
  bool getBool() const override { return v_; }
  void setBool(bool v) override { v_ = v; }
  bool assignFrom(const Value *other) override;

protected:
  Value *clone() const override { return new ValueB(v_); }

private:
  bool v_;
};

class TsParserVal::ValueS final
    : public tsparser_internal::BoxedValue<TsParserVal::ValueS, TsParserVal::Bytes>
{
public:
  explicit ValueS(Box *box, tsparser_internal::CoBlock *block = nullptr) : BoxedValue(box, block) {}
  bool isString() const override { return true; }
  bool isNull() const override { return false; }
  int64_t getInt() const override;
  double getFloat() const override;
  std::string toString() const override { return box_->data; }
  const Bytes &getBytes() const override { return box_->data; }
  void setStringData(const void *data, size_t len) override
  {
    box_->data.assign(static_cast<const char *>(data), len);
  }
  void setBytes(const Bytes &bytes) override { box_->data = bytes; }
  void setBytes(Bytes &&bytes) override { box_->data = std::move(bytes); }
  void setString(std::string_view s) override { box_->data.assign(s.data(), s.size()); }
  bool assignFrom(const Value *other) override;
};

class TsParserVal::ValueD final : public tsparser_internal::BoxedValue<TsParserVal::ValueD, TsParserVal::Dict>
{
public:
  explicit ValueD(Box *box, tsparser_internal::CoBlock *block = nullptr) : BoxedValue(box, block) {}
  bool isDict() const override { return true; }
  bool isNull() const override { return false; }
  const Dict &getDictConst() const override { return box_->data; }
  const Dict &getDict() const override { return box_->data; }
  bool hasMember(std::string_view key) const override;
  TsParserVal &member(std::string_view key) override;
  const TsParserVal &findMember(std::string_view key) const override;
  void setDict(const Dict &dict) override;
  void setDict(Dict &&dict) override;
  bool assignFrom(const Value *other) override;
};

class TsParserVal::ValueA final
    : public tsparser_internal::BoxedValue<TsParserVal::ValueA, TsParserVal::Array>
{
public:
  explicit ValueA(Box *box, tsparser_internal::CoBlock *block = nullptr) : BoxedValue(box, block) {}
  bool isList() const override { return true; }
  bool isNull() const override { return false; }
  const Array &getArray() const override { return box_->data; }
  const Array &getArrayConst() const override { return box_->data; }
  void setArray(const Array &array) override;
  void setArray(Array &&array) override;
  bool assignFrom(const Value *other) override;
};
