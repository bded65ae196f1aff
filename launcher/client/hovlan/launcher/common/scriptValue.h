// ScriptValue: a value exchanged with the launcher's page script.
//
// The kinds a page can hand over or receive: undefined, null, bool, a 32-bit integer, a float, a string
// (optionally flagged as a symbol, the form the launcher gives map keys and BLK strings), an ordered
// map with string keys, an array, and a function the page passed in (a handle the page host resolves).
// Values are plain data with value semantics: a copy is a deep copy, so "isolating" a value for another
// thread is copying it.
//
//   ScriptValue cfg = ScriptValue::makeMap();
//   cfg.set("language", ScriptValue::string("English", true));
//   cfg.set("limit", 1024);
//   if (const ScriptValue *v = cfg.get("limit")) use(v->intData().value_or(0));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// A function value of the page: the page host's id of the function and the page generation it was made
// in (a handle of an earlier page load names nothing any more).
struct ScriptFunctionRef
{
  uint64_t id = 0;
  uint64_t generation = 0;
  bool operator==(const ScriptFunctionRef &) const = default;
};

class ScriptValue
{
public:
  enum class Type
  {
    Undefined,
    Null,
    Bool,
    Int,
    Float,
    String,
    Map,
    Array,
    Function,
  };
  using MapEntries = std::vector<std::pair<std::string, ScriptValue>>;
  using ArrayItems = std::vector<ScriptValue>;

  // Undefined.
  ScriptValue() = default;
  ScriptValue(bool b) : data_(b) {}
  ScriptValue(int32_t i) : data_(i) {}
  ScriptValue(double d) : data_(d) {}
  // Not a string: a pointer would otherwise turn into a bool.
  ScriptValue(const char *) = delete;

  static ScriptValue undefined() { return ScriptValue(); }
  static ScriptValue null();
  // A string; symbol marks it as a symbol (the kind BLK strings and map keys are made as).
  static ScriptValue string(std::string text, bool symbol = false);
  static ScriptValue makeMap();
  static ScriptValue makeArray();
  static ScriptValue function(ScriptFunctionRef ref);

  Type type() const;
  bool isUndefined() const { return type() == Type::Undefined; }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInt() const { return type() == Type::Int; }
  bool isFloat() const { return type() == Type::Float; }
  bool isString() const { return type() == Type::String; }
  bool isMap() const { return type() == Type::Map; }
  bool isArray() const { return type() == Type::Array; }
  bool isFunction() const { return type() == Type::Function; }
  // True for a string made as a symbol.
  bool isSymbol() const;

  // The integer data: a bool's 0/1 or an integer's value; none for every other kind.
  std::optional<int32_t> intData() const;
  // The float data: a float's value; none for every other kind.
  std::optional<double> floatData() const;
  // A string's text; null for every other kind.
  const std::string *stringData() const;
  // A function's handle; null for every other kind.
  const ScriptFunctionRef *functionRef() const;

  // The value as text, as the page script's String() gives it: "undefined", "null", "true", "1",
  // "2.5", "1e+21", "NaN", the string itself, "[object Object]" for a map, the items joined by ','
  // for an array (undefined and null items as empty text), "function" for a function.
  std::string toString() const;

  // Map operations. On a value that is not a map: size 0, get gives null; set turns the value into
  // a map first. set() replaces the value of an existing key in place (its position stays), otherwise
  // appends the key.
  const MapEntries &entries() const;
  const ScriptValue *get(std::string_view key) const;
  ScriptValue *get(std::string_view key);
  void set(std::string_view key, ScriptValue value);

  // Array operations. On a value that is not an array: size 0; push turns the value into an array
  // first.
  const ArrayItems &items() const;
  void push(ScriptValue value);

  // Number of map entries or array items; 0 for the scalars.
  size_t size() const;

  // Same kind and same contents (maps compare in order; a symbol differs from a plain string).
  bool operator==(const ScriptValue &other) const;

private:
  struct Null
  {
    bool operator==(const Null &) const = default;
  };
  struct String
  {
    std::string text;
    bool symbol = false;
    bool operator==(const String &) const = default;
  };
  struct Map
  {
    MapEntries entries;
    bool operator==(const Map &) const = default;
  };
  struct Array
  {
    ArrayItems items;
    bool operator==(const Array &) const = default;
  };
  // The order matches Type.
  std::variant<std::monostate, Null, bool, int32_t, double, String, Map, Array, ScriptFunctionRef> data_;
};

// The shortest text that reads back as d, in the page script's Number-to-String form ("0.1", "-0" as
// "0", "1e+21", "1.5e-7", "NaN", "Infinity").
std::string script_number_to_string(double d);
