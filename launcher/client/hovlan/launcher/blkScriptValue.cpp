#include "hovlan/launcher/blkScriptValue.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"

#include <cmath>
#include <cstdint>
#include <optional>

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

void convert_map(const ScriptValue &value, DataBlock &target, const DataBlock *types)
{
  if (!types)
    logdbg(
        "Warning: no types information for converting json to blk. All values will be considered integers");
  // Values are plain data here: nothing to flatten before walking them.
  for (const auto &[key, element] : value.entries())
  {
    const char *name = key.c_str();
    if (!element.isMap())
    {
      int type = DataBlock::TYPE_INT;
      if (types)
      {
        const std::optional<int> t = recorded_type(*types, name);
        if (!t)
        {
          logdbg("Warning: missing type for param `%s`, skipping it's conversion from json to blk", name);
          continue;
        }
        type = *t;
      }
      set_blk_param_by_type(&target, name, type, element);
      continue;
    }
    if (key.empty()) continue; // a block needs a name
    DataBlock *sub = target.addBlock(name);
    if (!sub) continue;
    if (!types)
    {
      convert_map(element, *sub, nullptr);
      continue;
    }
    const DataBlock *subTypes = types->getBlockByName(types->getNameId(name));
    if (!subTypes)
    {
      logdbg("Warning: missing type for block `%s`, skipping it's conversion from json to blk", name);
      continue;
    }
    convert_map(element, *sub, subTypes);
  }
}
} // namespace

void blk_to_script_value(const DataBlock *data, ScriptValue &out, DataBlock &types)
{
  empty_block(types);
  fill_script_value(data, out, types);
}

bool script_value_to_blk(const ScriptValue &value, DataBlock *target, const DataBlock *types)
{
  if (!target) return true;
  empty_block(*target);
  convert_map(value, *target, types);
  return true;
}

bool set_blk_param_by_type(DataBlock *target, const char *name, int type, const ScriptValue &value)
{
  if (!target || !name || !*name) return false;
  switch (type)
  {
  case DataBlock::TYPE_STRING:
    return target->setStr(name, value.toString().c_str()) >= 0;
  case DataBlock::TYPE_INT:
    return target->setInt(name, whole_number(value).value_or(0)) >= 0;
  case DataBlock::TYPE_REAL:
  {
    double d = 0.0;
    if (std::optional<double> f = value.floatData())
      d = *f;
    else if (std::optional<int32_t> i = value.intData())
      d = *i;
    return target->setReal(name, float(d)) >= 0;
  }
  case DataBlock::TYPE_BOOL:
    return target->setBool(name, value.intData().value_or(0) != 0) >= 0; // undefined has none: false
  default:
    // Success here would tell the page a value was stored when nothing was.
    logdbg("Warning, tried to set datablock value of unknown type %d", type);
    return false;
  }
}
