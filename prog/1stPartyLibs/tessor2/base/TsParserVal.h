// Value tree: the in-memory form of every bencoded and JSON document the library reads or writes.
//
// A tree is made of holders (TsParserVal), each owning at most one value object derived from
// TsParserVal::Value. Byte strings, dictionaries and arrays live in reference-counted containers, so
// copying a holder copies one small value object and shares the container:
//
//   TsParserVal root;
//   root.dictMember("name").setString("game");
//   root.dictMember("size").setInt(42);
//   TsParserVal copy = root;                  // shares the dictionary with root
//   int64_t n = copy.findMember("size").getInt();
//
// Reading never fails: a missing member, or a value of another kind, reads as the null value (0, "",
// empty containers). A tree, and every tree sharing containers with it, is used by one thread at a time;
// only the reference counts are atomic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TsParserVal
{
public:
  class Value;
  class ValueI;
  class ValueF;
  class ValueB;
  class ValueS;
  class ValueD;
  class ValueA;

  // Arbitrary bytes of a byte string (no terminator is part of the value).
  using Bytes = std::string;
  // Members ordered by unsigned byte-wise key comparison; a key that is a prefix of another sorts first.
  using Dict = std::map<std::string, TsParserVal, std::less<>>;
  using Array = std::vector<TsParserVal>;

  constexpr TsParserVal() noexcept = default;
  // A copy shares the other's string, dictionary or array container (see assign()).
  TsParserVal(const TsParserVal &other);
  TsParserVal(TsParserVal &&other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  TsParserVal &operator=(const TsParserVal &other);
  TsParserVal &operator=(TsParserVal &&other) noexcept;
  ~TsParserVal();

  // Deletes the value; the holder becomes null.
  void reset();
  // Makes this holder a copy of other: null when other is null; else the own value takes the other's
  // content when it is of the same kind, or is replaced by a new value of the other's kind. Strings,
  // dictionaries and arrays end up shared with other.
  void assign(const TsParserVal &other);

  // Setters: change the value in place when it already is of that kind, else replace it by a new value
  // of that kind. String setters write into the shared byte string, so every holder sharing it sees the
  // new bytes; setDict/setArray give the value a container of its own (sharers keep the old one).
  void setInt(int64_t v);
  void setFloat(float v);
  void setBool(bool v);
  void setString(std::string_view s);
  void setStringData(const void *data, size_t len);
  void setBytes(const Bytes &bytes);
  void setBytes(Bytes &&bytes);
  void setDict(const Dict &dict);
  void setDict(Dict &&dict);
  void setArray(const Array &array);
  void setArray(Array &&array);

  // The member holder for key, for writing: a value that is not a dictionary (or none) is first
  // replaced by an empty dictionary; a missing key is inserted with a null holder. The reference stays
  // valid while the member exists.
  TsParserVal &dictMember(std::string_view key);

  // The value object, or the null value when the holder is empty; never null.
  const Value &value() const;

  // Queries: the value's answer, or the null value's answer for an empty holder.
  bool isInt() const; // integers and booleans
  bool isFloat() const;
  bool isBool() const;
  bool isString() const;
  bool isDict() const;
  bool isObject() const; // same as isDict
  bool isList() const;
  bool isArray() const; // same as isList
  bool isNull() const;
  int64_t getInt() const;
  double getFloat() const;
  bool getBool() const;
  std::string toString() const;
  const Bytes &getBytes() const;
  const Dict &getDict() const;
  const Dict &getDictConst() const;
  const Array &getArray() const;
  const Array &getArrayConst() const;
  bool hasMember(std::string_view key) const;
  // On a dictionary: the member's holder, inserting a null member when the key is missing. On any
  // other value: a process-wide null holder that ignores every write, so it stays null for everyone.
  TsParserVal &member(std::string_view key);
  // The member's holder, or a null holder when the key is missing or this is not a dictionary; never
  // inserts.
  const TsParserVal &findMember(std::string_view key) const;

private:
  static const Value &nullValue();
  static void destroy(Value *v);
  void replace(Value *v);
  bool isSharedNull() const;

  Value *value_ = nullptr;
};

// The null value and base of every kind. Queries answer as for "no value"; setters are ignored.
class TsParserVal::Value
{
public:
  Value() = default;
  Value(const Value &) = delete;
  Value &operator=(const Value &) = delete;
  virtual ~Value() = default;

  virtual bool isInt() const { return false; }
  virtual bool isFloat() const { return false; }
  virtual bool isBool() const { return false; }
  virtual bool isString() const { return false; }
  virtual bool isDict() const { return false; }
  virtual bool isObject() const { return isDict(); }
  virtual bool isList() const { return false; }
  virtual bool isArray() const { return isList(); }
  virtual bool isNull() const { return true; }

  // Integer reading: an integer its value, a float truncated toward zero, a string its leading decimal
  // number (blanks and a sign allowed; 0 without digits; clamped to the 64-bit range), else 0 (also for
  // a boolean).
  virtual int64_t getInt() const { return 0; }
  // Float reading: a number converted, a string its leading decimal number, else 0.
  virtual double getFloat() const { return 0; }
  virtual bool getBool() const { return false; }
  // Text: an integer in signed decimal, a float as "%g", a string its bytes, else "".
  virtual std::string toString() const { return std::string(); }
  // The byte string's bytes, else an empty one.
  virtual const Bytes &getBytes() const;
  // The dictionary's members, else an empty dictionary. Both forms give the same answer.
  virtual const Dict &getDictConst() const;
  virtual const Dict &getDict() const { return getDictConst(); }
  // The array's elements, else an empty array. Both forms give the same answer.
  virtual const Array &getArray() const;
  virtual const Array &getArrayConst() const { return getArray(); }
  virtual bool hasMember(std::string_view key) const { return false; }
  // See TsParserVal::member / findMember.
  virtual TsParserVal &member(std::string_view key);
  virtual const TsParserVal &findMember(std::string_view key) const;

  // In-place setters; each kind accepts only its own and ignores the rest.
  virtual void setArray(const Array &array) {}
  virtual void setArray(Array &&array) {}
  virtual void setDict(const Dict &dict) {}
  virtual void setDict(Dict &&dict) {}
  virtual void setStringData(const void *data, size_t len) {}
  virtual void setBytes(const Bytes &bytes) {}
  virtual void setBytes(Bytes &&bytes) {}
  virtual void setString(std::string_view s) {}
  virtual void setBool(bool v) {}
  virtual void setFloat(float v) {}
  virtual void setInt(int64_t v) {}

  // Takes other's content when other is of this value's kind (containers become shared) and answers
  // true; a null pointer or another kind answers false and changes nothing.
  virtual bool assignFrom(const Value *other) { return false; }

protected:
  friend class TsParserVal;
  // A new value of this kind holding a copy (containers shared); null for the null value.
  virtual Value *clone() const { return nullptr; }
  // Destroys the value and frees its memory; holders use this instead of delete, since container
  // kinds may share one allocation with their container.
  virtual void destroy() { delete this; }
};

inline const TsParserVal::Value &TsParserVal::value() const
{
  return value_ ? *value_ : nullValue();
}
inline bool TsParserVal::isInt() const
{
  return value().isInt();
}
inline bool TsParserVal::isFloat() const
{
  return value().isFloat();
}
inline bool TsParserVal::isBool() const
{
  return value().isBool();
}
inline bool TsParserVal::isString() const
{
  return value().isString();
}
inline bool TsParserVal::isDict() const
{
  return value().isDict();
}
inline bool TsParserVal::isObject() const
{
  return value().isObject();
}
inline bool TsParserVal::isList() const
{
  return value().isList();
}
inline bool TsParserVal::isArray() const
{
  return value().isArray();
}
inline bool TsParserVal::isNull() const
{
  return value().isNull();
}
inline int64_t TsParserVal::getInt() const
{
  return value().getInt();
}
inline double TsParserVal::getFloat() const
{
  return value().getFloat();
}
inline bool TsParserVal::getBool() const
{
  return value().getBool();
}
inline const TsParserVal::Bytes &TsParserVal::getBytes() const
{
  return value().getBytes();
}
inline const TsParserVal::Dict &TsParserVal::getDict() const
{
  return value().getDict();
}
inline const TsParserVal::Dict &TsParserVal::getDictConst() const
{
  return value().getDictConst();
}
inline const TsParserVal::Array &TsParserVal::getArray() const
{
  return value().getArray();
}
inline const TsParserVal::Array &TsParserVal::getArrayConst() const
{
  return value().getArrayConst();
}
inline bool TsParserVal::hasMember(std::string_view key) const
{
  return value().hasMember(key);
}
inline const TsParserVal &TsParserVal::findMember(std::string_view key) const
{
  return value().findMember(key);
}
