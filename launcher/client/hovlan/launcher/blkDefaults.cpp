/*
 * Fills the gaps of one settings tree from another, matching by name: a block's parameters first,
 * then its sub-blocks by recursion.
 */
#include "hovlan/launcher/blkDefaults.h"

#include "engine2/ioSys/dataBlock.h"

namespace
{
// Sets the target's parameter of the name to the value of the defaults' parameter i, with the set
// operation of its type.
void copy_param(DataBlock &target, const char *name, const DataBlock &defaults, int i)
{
  switch (defaults.getParamType(i))
  {
  case DataBlock::TYPE_STRING:
    target.setStr(name, defaults.getStr(i));
    break;
  case DataBlock::TYPE_INT:
    target.setInt(name, defaults.getInt(i));
    break;
  case DataBlock::TYPE_REAL:
    target.setReal(name, defaults.getReal(i));
    break;
  case DataBlock::TYPE_POINT2:
    target.setPoint2(name, defaults.getPoint2(i));
    break;
  case DataBlock::TYPE_POINT3:
    target.setPoint3(name, defaults.getPoint3(i));
    break;
  case DataBlock::TYPE_POINT4:
    target.setPoint4(name, defaults.getPoint4(i));
    break;
  case DataBlock::TYPE_IPOINT2:
    target.setIPoint2(name, defaults.getIPoint2(i));
    break;
  case DataBlock::TYPE_IPOINT3:
    target.setIPoint3(name, defaults.getIPoint3(i));
    break;
  case DataBlock::TYPE_BOOL:
    target.setBool(name, defaults.getBool(i));
    break;
  case DataBlock::TYPE_E3DCOLOR:
    target.setE3dcolor(name, defaults.getE3dcolor(i));
    break;
  case DataBlock::TYPE_MATRIX:
    target.setTm(name, defaults.getTm(i));
    break;
  case DataBlock::TYPE_INT64:
    target.setInt64(name, defaults.getInt64(i));
    break;
  // A parameter of a type without a case is left out silently; the target stays as it was.
  default:
    break;
  }
}
} // namespace

void apply_blk_defaults(DataBlock *target, const DataBlock *defaults)
{
  if (!target || !defaults) return;
  for (int i = 0; i < defaults->paramCount(); i++)
  {
    const char *name = defaults->getName(defaults->getParamNameId(i));
    if (!name) continue;
    // The defaults' name id is not used on the target; the text is looked up there again. With a
    // default int of 5, a target int of 0 stays 0, while a target string "0" has another type and
    // is replaced by 5.
    const int own = target->findParam(target->getNameId(name));
    if (own < 0 || target->getParamType(own) != defaults->getParamType(i))
      copy_param(*target, name, *defaults, i);
  }
  for (int i = 0; i < defaults->blockCount(); i++)
  {
    const DataBlock *sub = defaults->getBlock(i);
    // Sub-blocks of equal name in the defaults merge into the same target block, so where both
    // hold a parameter of one type, the first one's value stays.
    apply_blk_defaults(target->addBlock(sub->getBlockName()), sub);
  }
}
