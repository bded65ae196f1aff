#include "hovlan/launcher/blkScriptValue.h"

#include "engine2/ioSys/blkName.h"
#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace
{
// Empties a types or target block: a root entirely, a sub-block (which cannot be reset) of its content.
void empty_block(DataBlock &blk)
{
  if (blk.paramCount() == 0 && blk.blockCount() == 0) return;
  if (blk.isRoot())
    blk.reset();
  else
    blk.clearData();
}

// The value of one BLK parameter as the page sees it; none for the types that are not carried.
std::optional<ScriptValue> param_to_script_value(const DataBlock &data, int i)
{
  switch (data.getParamType(i))
  {
  case DataBlock::TYPE_STRING:
    return ScriptValue::string(data.getStr(i), true);
  case DataBlock::TYPE_INT:
    return ScriptValue(int32_t(data.getInt(i)));
  case DataBlock::TYPE_REAL:
    return ScriptValue(double(data.getReal(i)));
  case DataBlock::TYPE_BOOL:
    return ScriptValue(data.getBool(i));
  default:
    return std::nullopt;
  }
}

void fill_script_value(const DataBlock *data, ScriptValue &out, DataBlock &types)
{
  out = ScriptValue::makeMap();
  if (!data) return;
  for (int i = 0; i < data->paramCount(); i++)
  {
    const char *name = data->getName(data->getParamNameId(i));
    if (!name) continue;
    types.setInt(name, data->getParamType(i));
    if (std::optional<ScriptValue> v = param_to_script_value(*data, i)) out.set(name, std::move(*v));
  }
  for (int i = 0; i < data->blockCount(); i++)
  {
    const DataBlock *sub = data->getBlock(i);
    const char *name = sub->getBlockName();
    if (!name) continue;
    // A repeated name reaches the same types sub-block again, which is not emptied: both merge.
    ScriptValue nested;
    fill_script_value(sub, nested, *types.addBlock(name));
    out.set(name, std::move(nested));
  }
}

// The page's number as a 32-bit integer: an int (or bool) as it is, a float only when it is whole and
// in range (the page cannot tell 2 from 2.0, and its host sends some whole numbers as floats).
std::optional<int32_t> whole_number(const ScriptValue &value)
{
  if (std::optional<int32_t> i = value.intData()) return i;
  if (std::optional<double> d = value.floatData())
    if (std::isfinite(*d) && *d == std::trunc(*d) && *d >= INT32_MIN && *d <= INT32_MAX) return int32_t(*d);
  return std::nullopt;
}

// The type code the types block records for a parameter name; none when it records nothing.
std::optional<int> recorded_type(const DataBlock &types, const char *name)
{
  const int i = types.findParam(types.getNameId(name));
  if (i < 0) return std::nullopt;
  return types.getInt(i);
}

// A name as a log line shows it: at most 64 bytes, control characters as '?'. A page may send any
// text as a name, ten megabytes or line breaks included.
std::string shown_name(const std::string &name)
{
  constexpr size_t kShown = 64;
  std::string shown = name.substr(0, kShown);
  for (char &c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name.size() > kShown ? shown + "..." : shown;
}

// Writes the map's elements into target; whether every one was taken (the others are logged).
bool convert_map(const ScriptValue &value, DataBlock &target, const DataBlock *types)
{
  if (!types)
    logdbg(
        "Warning: no types information for converting json to blk. All values will be considered integers");
  bool all = true;
  // Values are plain data here: nothing to flatten before walking them.
  for (const auto &[key, element] : value.entries())
  {
    const char *name = key.c_str();
    // A name the file would not read back as itself (a statement such as "@include", a line break, a
    // zero byte that would cut it short) must never reach the file.
    if (!blk_name_fits(key))
    {
      logdbg("Warning: the name `%s` cannot be stored in a BLK file, skipping it's conversion from json to blk",
             shown_name(key).c_str());
      all = false;
      continue;
    }
    if (!element.isMap())
    {
      int type = DataBlock::TYPE_INT;
      if (types)
      {
        const std::optional<int> t = recorded_type(*types, name);
        if (!t)
        {
          logdbg("Warning: missing type for param `%s`, skipping it's conversion from json to blk",
                 shown_name(key).c_str());
          all = false;
          continue;
        }
        type = *t;
      }
      all = set_blk_param_by_type(&target, name, type, element) && all;
      continue;
    }
    DataBlock *sub = target.addBlock(name);
    if (!sub)
    {
      all = false;
      continue;
    }
    if (!types)
    {
      all = convert_map(element, *sub, nullptr) && all;
      continue;
    }
    const DataBlock *subTypes = types->getBlockByName(types->getNameId(name));
    if (!subTypes)
    {
      logdbg("Warning: missing type for block `%s`, skipping it's conversion from json to blk",
             shown_name(key).c_str());
      all = false;
      continue;
    }
    all = convert_map(element, *sub, subTypes) && all;
  }
  return all;
}

// The kind of a page's value, as a log line names it.
const char *value_kind(const ScriptValue &value)
{
  switch (value.type())
  {
  case ScriptValue::Type::Undefined:
    return "undefined";
  case ScriptValue::Type::Null:
    return "null";
  case ScriptValue::Type::Bool:
    return "boolean";
  case ScriptValue::Type::Int:
    return "integer";
  case ScriptValue::Type::Float:
    return "number";
  case ScriptValue::Type::String:
    return "string";
  case ScriptValue::Type::Map:
    return "map";
  case ScriptValue::Type::Array:
    return "array";
  case ScriptValue::Type::Function:
    return "function";
  }
  return "unknown";
}

// Whether the value's text can be a BLK string: a string, number or boolean (the text the page's
// String() gives), without a zero byte, which would end it.
std::optional<std::string> string_data(const ScriptValue &value)
{
  switch (value.type())
  {
  case ScriptValue::Type::String:
  case ScriptValue::Type::Int:
  case ScriptValue::Type::Float:
  case ScriptValue::Type::Bool:
  {
    std::string text = value.toString();
    if (text.find('\0') != std::string::npos) return std::nullopt;
    return text;
  }
  default:
    return std::nullopt;
  }
}

// The page's number as a finite 32-bit real; none for another kind, or a number a real cannot hold.
std::optional<float> real_data(const ScriptValue &value)
{
  double d;
  if (std::optional<double> f = value.floatData())
    d = *f;
  else if (std::optional<int32_t> i = value.intData())
    d = *i;
  else
    return std::nullopt;
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return std::nullopt;
  return float(d);
}

// A bool's value: undefined is false; a boolean or a whole number (not 0 is true).
std::optional<bool> bool_data(const ScriptValue &value)
{
  if (value.isUndefined()) return false;
  if (std::optional<int32_t> i = whole_number(value)) return *i != 0;
  return std::nullopt;
}
} // namespace

void blk_to_script_value(const DataBlock *data, ScriptValue &out, DataBlock &types)
{
  empty_block(types);
  fill_script_value(data, out, types);
}

bool script_value_to_blk(const ScriptValue &value, DataBlock *target, const DataBlock *types)
{
  if (!target || !value.isMap()) return false;
  empty_block(*target);
  return convert_map(value, *target, types);
}

bool set_blk_param_by_type(DataBlock *target, const char *name, int type, const ScriptValue &value)
{
  if (!target || !name || !*name) return false;
  switch (type)
  {
  case DataBlock::TYPE_STRING:
    if (std::optional<std::string> text = string_data(value)) return target->setStr(name, text->c_str()) >= 0;
    break;
  case DataBlock::TYPE_INT:
    if (std::optional<int32_t> i = whole_number(value)) return target->setInt(name, *i) >= 0;
    break;
  case DataBlock::TYPE_REAL:
    if (std::optional<float> f = real_data(value)) return target->setReal(name, *f) >= 0;
    break;
  case DataBlock::TYPE_BOOL:
    if (std::optional<bool> b = bool_data(value)) return target->setBool(name, *b) >= 0;
    break;
  default:
    // Success here would tell the page a value was stored when nothing was.
    logdbg("Warning, tried to set datablock value of unknown type %d", type);
    return false;
  }
  // A value stored as something else (0 for a text, "undefined" for a missing value) would be a value
  // the page never gave.
  logdbg("Warning: a %s value cannot be stored in the %s parameter `%s`", value_kind(value),
         DataBlock::typeName(type), shown_name(name).c_str());
  return false;
}
