/*
 * Implements the holder and its value kinds: queries go to the held value object, or get a null
 * answer when the holder is empty. Setters and assign() first try to change the present value in
 * place, and otherwise build a new one and pass it to replace(), which frees the old. Strings,
 * dictionaries and arrays sit in reference-counted boxes, so assignFrom() on them only swaps box
 * pointers, while setDict() and setArray() make a fresh box. Missing members resolve to one shared
 * null holder, which isSharedNull() checks keep from ever taking a value.
 */
#include "tessor2/base/TsParserVal.h"

#include "tessor2/base/tsParserNumbers.h"
#include "tessor2/base/internal/tsParserValKinds.h"

#include <charconv>
#include <cmath>

namespace
{
// The null value every empty holder answers with. Constant-initialised, so it is usable from any static
// initialiser.
constinit const TsParserVal::Value null_value;

// The holder handed out by member() on a value that is not a dictionary. It is shared by every caller
// on every thread, so all writes to it are ignored (see TsParserVal::isSharedNull): it stays null.
constinit TsParserVal shared_null_holder;

// The empty containers are built on first use, so a static initialiser elsewhere can already read
// an empty holder.
const TsParserVal::Bytes &emptyBytes()
{
  static const TsParserVal::Bytes empty;
  return empty;
}
const TsParserVal::Dict &emptyDict()
{
  static const TsParserVal::Dict empty;
  return empty;
}
const TsParserVal::Array &emptyArray()
{
  static const TsParserVal::Array empty;
  return empty;
}

TsParserVal::Value *newString(TsParserVal::Bytes &&bytes)
{
  return tsparser_internal::makeCoAllocated<TsParserVal::ValueS>(std::move(bytes));
}
TsParserVal::Value *newString(const char *data, size_t len)
{
  return tsparser_internal::makeCoAllocated<TsParserVal::ValueS>(data, len);
}
} // namespace

// --- null value ------------------------------------------------------------------------------------

const TsParserVal::Bytes &TsParserVal::Value::getBytes() const
{
  return emptyBytes();
}
const TsParserVal::Dict &TsParserVal::Value::getDictConst() const
{
  return emptyDict();
}
const TsParserVal::Array &TsParserVal::Value::getArray() const
{
  return emptyArray();
}
TsParserVal &TsParserVal::Value::member(std::string_view)
{
  return shared_null_holder;
}
const TsParserVal &TsParserVal::Value::findMember(std::string_view) const
{
  return shared_null_holder;
}

// --- kinds -----------------------------------------------------------------------------------------

std::string TsParserVal::ValueI::toString() const
{
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v_);
  return std::string(buf, r.ptr);
}

bool TsParserVal::ValueI::assignFrom(const Value *other)
{
  // A boolean also answers isInt() but reads 0 through getInt(), so accepting it would turn true
  // into 0. Refusing it makes assign() replace this value by a boolean clone.
  if (!other || !other->isInt() || other->isBool()) return false;
  v_ = other->getInt();
  return true;
}

int64_t TsParserVal::ValueF::getInt() const
{
  // Truncation toward zero; NaN reads 0 and values beyond the 64-bit range saturate, instead of the
  // undefined conversion.
  if (std::isnan(v_)) return 0;
  // A float cannot hold INT64_MAX; the literal rounds up to 2^63, the first value out of range,
  // hence >= and not >. The next smaller float, 2^63 - 2^39, converts normally.
  if (v_ >= 9223372036854775807.0f) return INT64_MAX;
  if (v_ <= -9223372036854775808.0f) return INT64_MIN;
  return int64_t(v_);
}

std::string TsParserVal::ValueF::toString() const
{
  // "%g" in the C locale: six significant digits, whatever locale the program set.
  char buf[32];
  // So 1.5 gives "1.5" and 100000000 gives "1e+08". Six digits, a sign and an exponent fit the
  // buffer easily, so the result code needs no check.
  auto r = std::to_chars(buf, buf + sizeof(buf), double(v_), std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

bool TsParserVal::ValueF::assignFrom(const Value *other)
{
  if (!other || !other->isFloat()) return false;
  v_ = float(other->getFloat());
  return true;
}

bool TsParserVal::ValueB::assignFrom(const Value *other)
{
  if (!other || !other->isBool()) return false;
  v_ = other->getBool();
  return true;
}

int64_t TsParserVal::ValueS::getInt() const
{
  return tsparser_internal::leadingInt(box_->data);
}
double TsParserVal::ValueS::getFloat() const
{
  return tsparser_internal::leadingDouble(box_->data);
}

bool TsParserVal::ValueS::assignFrom(const Value *other)
{
  auto *s = other && other->isString() ? dynamic_cast<const ValueS *>(other) : nullptr;
  if (!s) return false;
  // The new reference is taken before the old one is dropped: if both values already share one
  // box, releasing first could free it while it is still needed.
  Box *b = s->box_->addRef();
  box_->release();
  box_ = b;
  return true;
}

bool TsParserVal::ValueD::hasMember(std::string_view key) const
{
  return box_->data.find(key) != box_->data.end();
}

TsParserVal &TsParserVal::ValueD::member(std::string_view key)
{
  Dict &d = box_->data;
  // The lookup works on the view itself, and a std::string is built only for a key that is really
  // missing. lower_bound also gives the insertion point, so the map is not searched twice.
  auto it = d.lower_bound(key);
  if (it == d.end() || it->first != key) it = d.emplace_hint(it, std::string(key), TsParserVal());
  return it->second;
}

const TsParserVal &TsParserVal::ValueD::findMember(std::string_view key) const
{
  auto it = box_->data.find(key);
  return it == box_->data.end() ? shared_null_holder : it->second;
}

void TsParserVal::ValueD::setDict(const Dict &dict)
{
  // The copy is made before the old box is released, so dict may be this value's own dictionary or
  // one nested inside it.
  Box *b = Box::make(dict);
  box_->release();
  box_ = b;
}

void TsParserVal::ValueD::setDict(Dict &&dict)
{
  Box *b = Box::make(std::move(dict));
  box_->release();
  box_ = b;
}

bool TsParserVal::ValueD::assignFrom(const Value *other)
{
  auto *d = other && other->isDict() ? dynamic_cast<const ValueD *>(other) : nullptr;
  if (!d) return false;
  // Taking the box first also covers other being a member of this dictionary: release() may
  // destroy other, but its box survives through the added reference, and other is not touched
  // afterwards.
  Box *b = d->box_->addRef();
  box_->release();
  box_ = b;
  return true;
}

void TsParserVal::ValueA::setArray(const Array &array)
{
  Box *b = Box::make(array);
  box_->release();
  box_ = b;
}

void TsParserVal::ValueA::setArray(Array &&array)
{
  Box *b = Box::make(std::move(array));
  box_->release();
  box_ = b;
}

bool TsParserVal::ValueA::assignFrom(const Value *other)
{
  auto *a = other && other->isList() ? dynamic_cast<const ValueA *>(other) : nullptr;
  if (!a) return false;
  Box *b = a->box_->addRef();
  box_->release();
  box_ = b;
  return true;
}

// --- holder ----------------------------------------------------------------------------------------

const TsParserVal::Value &TsParserVal::nullValue()
{
  return null_value;
}

void TsParserVal::destroy(Value *v)
{
  if (v) v->destroy();
}

bool TsParserVal::isSharedNull() const
{
  // The test is by address, so ordinary empty holders stay writable.
  return this == &shared_null_holder;
}

TsParserVal::TsParserVal(const TsParserVal &other)
{
  // value_ starts null, so assign() either clones the other's value or leaves this holder empty.
  assign(other);
}

TsParserVal &TsParserVal::operator=(const TsParserVal &other)
{
  if (this != &other) assign(other);
  return *this;
}

TsParserVal &TsParserVal::operator=(TsParserVal &&other) noexcept
{
  // When the target is the shared null holder nothing moves, and other keeps its value.
  if (this != &other && !isSharedNull())
  {
    destroy(value_);
    value_ = other.value_;
    other.value_ = nullptr;
  }
  return *this;
}

TsParserVal::~TsParserVal()
{
  destroy(value_);
}

void TsParserVal::reset()
{
  // An empty holder is not written at all: the shared null holder may be reset on many threads.
  if (!value_) return;
  destroy(value_);
  value_ = nullptr;
}

void TsParserVal::replace(Value *v)
{
  if (isSharedNull())
  {
    destroy(v);
    // replace() owns v from the call on, so a value offered to the shared null holder is freed
    // here, or it would leak.
    return;
  }
  destroy(value_);
  value_ = v;
}

void TsParserVal::assign(const TsParserVal &other)
{
  if (isSharedNull() || this == &other) return;
  if (!other.value_)
  {
    reset();
    return;
  }
  if (value_ && value_->assignFrom(other.value_)) return;
  // The clone exists before replace() destroys the old value, so other may sit inside this
  // holder's own tree, as in root = root.findMember("size").
  replace(other.value_->clone());
}

void TsParserVal::setInt(int64_t v)
{
  // A boolean passes isInt() but ignores setInt(), so without the second test the write would be
  // lost; it is replaced by an integer value instead.
  if (value_ && value_->isInt() && !value_->isBool())
    value_->setInt(v);
  else
    replace(new ValueI(v));
}

void TsParserVal::setFloat(float v)
{
  if (value_ && value_->isFloat())
    value_->setFloat(v);
  else
    replace(new ValueF(v));
}

void TsParserVal::setBool(bool v)
{
  if (value_ && value_->isBool())
    value_->setBool(v);
  else
    replace(new ValueB(v));
}

void TsParserVal::setString(std::string_view s)
{
  if (value_ && value_->isString())
    value_->setString(s);
  else
    replace(newString(s.data(), s.size()));
}

void TsParserVal::setStringData(const void *data, size_t len)
{
  if (value_ && value_->isString())
    value_->setStringData(data, len);
  else
    replace(newString(static_cast<const char *>(data), len));
}

void TsParserVal::setBytes(const Bytes &bytes)
{
  if (value_ && value_->isString())
    value_->setBytes(bytes);
  else
    replace(newString(Bytes(bytes)));
}

void TsParserVal::setBytes(Bytes &&bytes)
{
  if (value_ && value_->isString())
    value_->setBytes(std::move(bytes));
  else
    replace(newString(std::move(bytes)));
}

void TsParserVal::setDict(const Dict &dict)
{
  if (value_ && value_->isDict())
    value_->setDict(dict);
  else
    replace(tsparser_internal::makeCoAllocated<ValueD>(dict));
}

void TsParserVal::setDict(Dict &&dict)
{
  if (value_ && value_->isDict())
    value_->setDict(std::move(dict));
  else
    replace(tsparser_internal::makeCoAllocated<ValueD>(std::move(dict)));
}

void TsParserVal::setArray(const Array &array)
{
  if (value_ && value_->isList())
    value_->setArray(array);
  else
    replace(tsparser_internal::makeCoAllocated<ValueA>(array));
}

void TsParserVal::setArray(Array &&array)
{
  if (value_ && value_->isList())
    value_->setArray(std::move(array));
  else
    replace(tsparser_internal::makeCoAllocated<ValueA>(std::move(array)));
}

TsParserVal &TsParserVal::dictMember(std::string_view key)
{
  if (!value_ || !value_->isDict()) replace(tsparser_internal::makeCoAllocated<ValueD>());
  // value_ is still null here only for the shared null holder, where replace() has just discarded
  // the new dictionary. Chained writes such as v.member("a").dictMember("b").setInt(1) on a
  // non-dictionary v thus end without effect.
  return value_ ? value_->member(key) : shared_null_holder;
}

TsParserVal &TsParserVal::member(std::string_view key)
{
  // Unlike dictMember(), this leaves the kind of the value alone: an empty holder stays empty and
  // the write goes nowhere.
  return value_ ? value_->member(key) : shared_null_holder;
}

std::string TsParserVal::toString() const
{
  return value_ ? value_->toString() : std::string();
}
