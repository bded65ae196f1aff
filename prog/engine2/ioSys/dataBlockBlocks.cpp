// DataBlock sub-blocks: lookup, adding, naming, and copying parameters and subtrees between trees.
#include "engine2/ioSys/dataBlock.h"

#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/internal/dataBlockReport.h"

#include <new>

DataBlock *DataBlock::getBlock(int i) const
{
  return i >= 0 && i < blocks.size() ? blocks[i] : nullptr;
}

const char *DataBlock::getBlockName() const
{
  return getName(getBlockNameId());
}

int DataBlock::setBlockName(const char *name)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(-1);
  G_ASSERT(nameMap);
  const int id = addNameId(nameMap, name);
  if (name && id < 0) return -1; // the name could not be entered (reported); the block keeps its name
  setBlockNameId(id);
  return id;
}

DataBlock *DataBlock::getBlockByName(int name_id, int start_after, bool /*expect_single*/) const
{
  for (int i = start_after < -1 ? 0 : start_after + 1; i < blocks.size(); i++)
    if (blocks[i]->getBlockNameId() == name_id) return blocks[i];
  return nullptr;
}

void DataBlock::appendBlock(DataBlock *blk)
{
  blocks.append(1, &blk, tab_growth_step(blocks.capacity(), growthStep()));
}

void DataBlock::destroyBlockAt(int i)
{
  if (i < 0 || i >= blocks.size()) return;
  deleteChild(blocks[i], allocator());
  blocks.erase(i);
}

DataBlock *DataBlock::addNewBlock(const char *name)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(nullptr);
  void *mem = allocator()->alloc(sizeof(DataBlock));
  DataBlock *blk = new (mem) DataBlock(ChildTag{}, *this);
  if (blk->setBlockName(name) < 0 && name)
  {
    deleteChild(blk, allocator());
    return nullptr;
  }
  appendBlock(blk);
  return blk;
}

DataBlock *DataBlock::addBlock(const char *name)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(nullptr);
  const int id = getNameId(name);
  // A name that is not in the map names no block yet; only a null name looks for an unnamed block.
  if (name && id < 0) return addNewBlock(name);
  DataBlock *blk = getBlockByName(id, -1, false);
  return blk ? blk : addNewBlock(name);
}

bool DataBlock::containsBlock(const DataBlock *blk) const
{
  for (const DataBlock *b : blocks)
    if (b == blk || b->containsBlock(blk)) return true;
  return false;
}

DataBlock *DataBlock::addNewBlock(const DataBlock *src, const char *name)
{
  if (!src) return nullptr;
  DATABLOCK_REFUSE_EMPTY_BLOCK(nullptr);
  if (src == this || src->containsBlock(this))
  {
    // The new block lands inside the source: copy a snapshot so that the walk never meets its own copy.
    DataBlock snapshot(*src);
    return addNewBlock(&snapshot, name);
  }

  DataBlock *newBlk = addNewBlock(name ? name : src->getBlockName());
  G_ASSERT(newBlk);
  if (!newBlk) return nullptr;
  newBlk->setParamsFrom(src);
  for (const DataBlock *b : src->blocks) newBlk->addNewBlock(b, nullptr);
  return newBlk;
}

void DataBlock::setParamsFrom(const DataBlock *src)
{
  if (!src || src == this) return;
  DATABLOCK_REFUSE_EMPTY_BLOCK();
  clearParams();
  appendParamsFrom(src);
}

void DataBlock::appendParamsFrom(const DataBlock *src)
{
  if (!src) return;
  DATABLOCK_REFUSE_EMPTY_BLOCK();
  // The count is taken first: with this block as source the appended copies are not copied again.
  const int n = src->params.size();
  for (int i = 0; i < n; i++)
  {
    const char *name = src->getName(src->getParamNameId(i));
    switch (src->getParamType(i))
    {
    case TYPE_STRING:
      addStr(name, src->getStr(i));
      break;
    case TYPE_INT:
      addInt(name, src->getInt(i));
      break;
    case TYPE_REAL:
      addReal(name, src->getReal(i));
      break;
    case TYPE_POINT2:
      addPoint2(name, src->getPoint2(i));
      break;
    case TYPE_POINT3:
      addPoint3(name, src->getPoint3(i));
      break;
    case TYPE_POINT4:
      addPoint4(name, src->getPoint4(i));
      break;
    case TYPE_IPOINT2:
      addIPoint2(name, src->getIPoint2(i));
      break;
    case TYPE_IPOINT3:
      addIPoint3(name, src->getIPoint3(i));
      break;
    case TYPE_BOOL:
      addBool(name, src->getBool(i));
      break;
    case TYPE_E3DCOLOR:
      addE3dcolor(name, src->getE3dcolor(i));
      break;
    case TYPE_MATRIX:
      addTm(name, src->getTm(i));
      break;
    case TYPE_INT64:
      addInt64(name, src->getInt64(i));
      break;
    default:
      G_ASSERT(0);
      break;
    }
  }
}
