// DataBlock construction, destruction, reset, compaction, names and the process-wide data.
#include "engine2/ioSys/dataBlock.h"

#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/internal/dataBlockReport.h"

#include <new>

bool DataBlock::fatalIfFileMissing = true;
bool DataBlock::fatalIfLoadFails = true;
bool DataBlock::fatalIfWrongType = true;
bool DataBlock::fatalIfParamMissing = true;
bool DataBlock::allowTypeChangeOnSet = false;
DataBlock::IIncludeFileResolver *DataBlock::includeFileResolver = nullptr;

// Built without allocator: a map of 64 buckets and no string pool, so nothing can be written into it.
DataBlock DataBlock::emptyBlock(nullptr, 0);

namespace
{
// The code has to fit the top three bits of growthAndCode, so it is clamped even if execution
// continues past the assertion.
int clamp_size_code(int code)
{
  G_ASSERTF(code >= 0 && code <= 7, "bad name map size code %d", code);
  return code < 0 ? 0 : (code > 7 ? 7 : code);
}
} // namespace

// A null allocator sends the tables to datablock_allocator and creates the map without a pool.
// NAME_ID_MASK sets all the id bits, which read back as -1, no name.
DataBlock::DataBlock(IMemAlloc *a, int name_map_size_code)
    : nameMap(nullptr), blocks(a ? a : datablock_allocator), params(nullptr),
      complexParams(a ? a : datablock_allocator), packed(NAME_ID_MASK | VALID_BIT | ROOT_BIT)
{
  const int code = clamp_size_code(name_map_size_code);
  // With the default code 2 this is 16 | 64 = 80.
  growthAndCode = uint8_t(GROWTH_STEP | (code << 5));
  nameMap = DataBlockNM::create(allocator(), code, a != nullptr);
  nameMap->addRef();
  params.setNameMap(nameMap);
}

// A child takes the parent's valid bit but not its root bit, so reset() refuses it. It holds its
// own reference to the map.
DataBlock::DataBlock(ChildTag, DataBlock &parent)
    : nameMap(parent.nameMap), blocks(parent.allocator()), params(parent.nameMap),
      complexParams(parent.allocator()), packed(NAME_ID_MASK | (parent.packed & VALID_BIT)),
      growthAndCode(parent.growthAndCode)
{
  nameMap->addRef();
}

DataBlock::DataBlock(const DataBlock &src)
    : nameMap(nullptr), blocks(main_allocator), params(nullptr), complexParams(main_allocator),
      packed(src.packed), growthAndCode(src.growthAndCode)
{
  // The map of emptyBlock has no pool; its copy gets a writable map of its own.
  nameMap =
      &src == &emptyBlock ? DataBlockNM::create(main_allocator, src.nameMapSizeCode(), true) : src.nameMap;
  // The map must be in place before the copying below, which looks up and stores names and strings
  // through it.
  nameMap->addRef();
  params.setNameMap(nameMap);
  setParamsFrom(&src);
  for (DataBlock *b : src.blocks) addNewBlock(b, nullptr);
}

// The order matters: the parameter records come from the map's backing allocator, so clearData()
// must free them while the map still exists. It also destroys the children, each dropping its own
// reference.
DataBlock::~DataBlock()
{
  setBlockNameId(-1);
  clearData();
  if (nameMap->delRef() == 0) nameMap->release();
  nameMap = nullptr;
}

// The block's destructor does not free its own memory, so that is done here; from must be the
// allocator the block came from.
void DataBlock::deleteChild(DataBlock *blk, IMemAlloc *from)
{
  blk->~DataBlock();
  from->free(blk);
}

void DataBlock::clearParams()
{
  params.clearAndShrink();
  complexParams.clearAndShrink();
}

void DataBlock::clearData()
{
  clearParams();
  for (DataBlock *b : blocks) deleteChild(b, allocator());
  blocks.clearAndShrink();
  setValid(true);
}

void DataBlock::reset()
{
  DATABLOCK_REFUSE_EMPTY_BLOCK();
  if (!isRoot())
  {
    // Resetting a sub-block would empty or split the map of the whole tree: refused.
    G_ASSERTF(isRoot(), "trying to reset child datablock");
    return;
  }
  setBlockNameId(-1);
  clearData();
  // clearData() has already dropped the children's references: a root with two children goes from
  // 3 to 1 here. A count above 1 therefore means a block outside this tree holds the map.
  if (nameMap->getRefCount() > 1)
  {
    // A copy still uses the map: leave it to the copy and start a new one.
    if (nameMap->delRef() == 0) nameMap->release();
    nameMap = DataBlockNM::create(main_allocator, nameMapSizeCode(), true);
    nameMap->addRef();
    // Allowed only because clearData() left the table without storage.
    params.setNameMap(nameMap);
  }
  else
    nameMap->resetPool(DataBlockNM::FIRST_CHUNK_SIZE);
}

void DataBlock::compact()
{
  // Sub-blocks share the root's map, so it is compacted once here and the recursion covers only
  // the tables.
  if (isRoot()) nameMap->compact();
  compactTables();
}

void DataBlock::compactTables()
{
  params.shrinkToFit();
  complexParams.shrink_to_fit();
  blocks.shrink_to_fit();
  for (DataBlock *b : blocks) b->compactTables();
}

int DataBlock::getNameId(const char *name) const
{
  return nameMap ? nameMap->getNameId(name) : -1;
}

const char *DataBlock::getName(int name_id) const
{
  return nameMap ? nameMap->getName(name_id) : nullptr;
}

const char *DataBlock::messageFileName() const
{
  const char *fn = nameMap->getSrcFileName();
  if (fn && *fn) return fn;
  return nameMap->isEmpty() ? "empty" : "unknown";
}

const char *DataBlock::typeName(int type)
{
  // The entries must follow the order of ParamType, as the code is the index: 2 gives "TYPE_INT".
  static const char *const names[TYPE_COUNT] = {
      "TYPE_NONE",     "TYPE_STRING", "TYPE_INT",     "TYPE_REAL",    "TYPE_POINT2",
      "TYPE_POINT3",   "TYPE_POINT4", "TYPE_IPOINT2", "TYPE_IPOINT3", "TYPE_BOOL",
      "TYPE_E3DCOLOR", "TYPE_MATRIX", "TYPE_INT64",
  };
  return type >= 0 && type < TYPE_COUNT ? names[type] : "unknown";
}

// Gives an empty text for an unnamed block, so the result can go straight into a %s.
const char *DataBlock::blockNameForMessage() const
{
  const char *n = getBlockName();
  return n ? n : "";
}
