/*
 * Stores a page value in one variant and derives its kind from the variant's index, which the type
 * checks and the text conversion rely on. The typed readers give nothing for a kind they don't
 * serve, while set and push convert the value to the container they need. Map keys are kept unique
 * by a linear search, so order is that of first insertion. Floats become text through
 * script_number_to_string.
 */
#include "hovlan/launcher/common/scriptValue.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

ScriptValue ScriptValue::null()
{
  ScriptValue v;
  v.data_ = Null{};
  return v;
}

ScriptValue ScriptValue::string(std::string text, bool symbol)
{
  ScriptValue v;
  v.data_ = String{std::move(text), symbol};
  return v;
}

ScriptValue ScriptValue::makeMap()
{
  ScriptValue v;
  v.data_ = Map{};
  return v;
}

ScriptValue ScriptValue::makeArray()
{
  ScriptValue v;
  v.data_ = Array{};
  return v;
}

ScriptValue ScriptValue::function(ScriptFunctionRef ref)
{
  ScriptValue v;
  v.data_ = ref;
  return v;
}

ScriptValue::Type ScriptValue::type() const
{
  // The index is cast straight to Type, so a kind added to the enum needs its alternative at the
  // same position in the variant.
  return Type(data_.index());
}

bool ScriptValue::isSymbol() const
{
  const String *s = std::get_if<String>(&data_);
  return s && s->symbol;
}

std::optional<int32_t> ScriptValue::intData() const
{
  // A float gives none here, even a whole one such as 2.0; callers that accept either kind must
  // also ask floatData.
  if (const bool *b = std::get_if<bool>(&data_)) return *b ? 1 : 0;
  if (const int32_t *i = std::get_if<int32_t>(&data_)) return *i;
  return std::nullopt;
}

std::optional<double> ScriptValue::floatData() const
{
  if (const double *d = std::get_if<double>(&data_)) return *d;
  return std::nullopt;
}

const std::string *ScriptValue::stringData() const
{
  const String *s = std::get_if<String>(&data_);
  return s ? &s->text : nullptr;
}

const ScriptFunctionRef *ScriptValue::functionRef() const
{
  return std::get_if<ScriptFunctionRef>(&data_);
}

std::string ScriptValue::toString() const
{
  switch (type())
  {
    case Type::Undefined: return "undefined";
    case Type::Null: return "null";
    case Type::Bool: return std::get<bool>(data_) ? "true" : "false";
    case Type::Int: return std::to_string(std::get<int32_t>(data_));
    case Type::Float: return script_number_to_string(std::get<double>(data_));
    case Type::String: return std::get<String>(data_).text;
    case Type::Map: return "[object Object]";
    case Type::Function: return "function";
    case Type::Array:
    {
      // Array.prototype.join(','): undefined and null items give empty text.
      std::string out;
      bool first = true;
      for (const ScriptValue &item : std::get<Array>(data_).items)
      {
        if (!first) out += ',';
        first = false;
        // Nested arrays are joined by the same rule, so their brackets vanish: [1,[2,3]] gives
        // "1,2,3", and [1,null,2] gives "1,,2".
        if (!item.isUndefined() && !item.isNull()) out += item.toString();
      }
      return out;
    }
  }
  return std::string();
}

const ScriptValue::MapEntries &ScriptValue::entries() const
{
  // A shared empty list lets the function return a reference for other kinds too, so loops over it
  // need no kind check.
  static const MapEntries empty;
  const Map *m = std::get_if<Map>(&data_);
  return m ? m->entries : empty;
}

const ScriptValue *ScriptValue::get(std::string_view key) const
{
  for (const auto &[k, v] : entries())
    if (k == key) return &v;
  return nullptr;
}

ScriptValue *ScriptValue::get(std::string_view key)
{
  return const_cast<ScriptValue *>(static_cast<const ScriptValue *>(this)->get(key));
}

void ScriptValue::set(std::string_view key, ScriptValue value)
{
  // Whatever the value held before, an array's items included, is dropped here.
  if (!isMap()) data_ = Map{};
  MapEntries &list = std::get<Map>(data_).entries;
  for (auto &[k, v] : list)
    if (k == key)
    {
      v = std::move(value);
      return;
    }
  // Appending may move the entries in memory, so pointers obtained earlier from get() must not be
  // used after a new key is set.
  list.emplace_back(std::string(key), std::move(value));
}

const ScriptValue::ArrayItems &ScriptValue::items() const
{
  static const ArrayItems empty;
  const Array *a = std::get_if<Array>(&data_);
  return a ? a->items : empty;
}

void ScriptValue::push(ScriptValue value)
{
  if (!isArray()) data_ = Array{};
  std::get<Array>(data_).items.push_back(std::move(value));
}

size_t ScriptValue::size() const
{
  if (const Map *m = std::get_if<Map>(&data_)) return m->entries.size();
  if (const Array *a = std::get_if<Array>(&data_)) return a->items.size();
  return 0;
}

bool ScriptValue::operator==(const ScriptValue &other) const
{
  // The kinds are compared first, so the int 1 and the float 1.0 differ. A float NaN is unequal
  // even to itself, and so is a map or array containing one.
  return data_ == other.data_;
}

std::string script_number_to_string(double d)
{
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  if (d == 0) return "0"; // -0 as well
  std::string sign = d < 0 ? "-" : "";
  // The shortest digits that read back as d, as d1.d2d3...e±x.
  char buf[64];
  // Without a precision argument to_chars writes the fewest digits that round-trip. The sign is
  // handled apart, hence fabs.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string_view sci(buf, size_t(res.ptr - buf));
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int k = int(digits.size());
  // n: the position of the decimal point relative to the digits (value = 0.digits × 10^n).
  int n = std::atoi(std::string(sci.substr(e + 1)).c_str()) + 1;
  // Whole numbers up to 21 digits: 1500 arrives as "1.5e+03", so digits are "15", k is 2 and n is
  // 4, and two zeros are added.
  if (k <= n && n <= 21) return sign + digits + std::string(size_t(n - k), '0');
  // The point falls inside the digits: 2.5 has digits "25" and n 1.
  if (0 < n && n <= 21) return sign + digits.substr(0, size_t(n)) + '.' + digits.substr(size_t(n));
  // Small fractions: 0.000001 has n -5 and gets five zeros after the point; 1e-7 has n -6 and
  // falls through to the exponent form.
  if (-6 < n && n <= 0) return sign + "0." + std::string(size_t(-n), '0') + digits;
  // The exponent counts from after the first digit, hence n - 1: 1.5e-7 has n -6 and gives "e-7".
  std::string exp = (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
  if (k == 1) return sign + digits + exp;
  return sign + digits.substr(0, 1) + '.' + digits.substr(1) + exp;
}
