// DataBlock: the engine's configuration tree.
//
// A block has an optional name, an ordered list of typed, named parameters and an ordered list of named
// sub-blocks. All blocks of one tree share one name map and string pool (DataBlockNM): names are interned
// per tree and compared as integer ids. A root is made with the root constructor (or the copy
// constructor); sub-blocks only with addNewBlock/addBlock. One thread uses a tree at a time.
//
//   DataBlock root;                              // main_allocator, 256-bucket name map
//   root.setInt("width", 800);
//   DataBlock *win = root.addBlock("window");
//   win->setStr("title", "Vornak");
//   root.getInt("width", 0) == 800;  root.getBlockByName(root.getNameId("window")) == win;
//
// Errors (type clashes, missing parameters) are fatal errors or error-level log lines according to the
// process switches below; writes to DataBlock::emptyBlock are refused.
#pragma once

#include "engine2/baseUtil/mathTypes.h"
#include "engine2/baseUtil/tab.h"

#include <cstddef>
#include <cstdint>

class DataBlockNM;
class String;
class IGenLoad;
class IGenSave;
class DataBlockParser;

class DataBlock
{
public:
  // Type code of a parameter (4 bits).
  enum ParamType
  {
    TYPE_NONE = 0, // a cleared record
    TYPE_STRING,   // text in the tree's string pool
    TYPE_INT,      // signed 32-bit
    TYPE_REAL,     // 32-bit float
    TYPE_POINT2,   // 2 complex words
    TYPE_POINT3,   // 4 complex words, 3 used
    TYPE_POINT4,   // 4 complex words
    TYPE_IPOINT2,  // 2 complex words
    TYPE_IPOINT3,  // 4 complex words, 3 used
    TYPE_BOOL,     // value word 0 or 1
    TYPE_E3DCOLOR, // 0xAARRGGBB in the value word
    TYPE_MATRIX,   // 12 complex words, 4 rows of 3 floats
    TYPE_INT64,    // 2 complex words, low word first
    TYPE_COUNT
  };

  // Parameter record: word 0 packs the type (bits 0-3) and the signed name id (bits 4-31); word 1 holds
  // the value of the simple types, the string reference of TYPE_STRING, or the index of the first
  // complex word of the other types.
  struct Param
  {
    uint32_t nameIdType;
    union
    {
      int32_t i;
      uint32_t u;
      float r;
    } value;

    int nameId() const { return int32_t(nameIdType) >> 4; }
    int type() const { return int(nameIdType & 0xF); }
    void setNameIdType(int name_id, int type)
    {
      nameIdType = (uint32_t(name_id) << 4) | (uint32_t(type) & 0xF);
    }
  };
  static_assert(sizeof(Param) == 8);

  // The parameter records of a block. Their memory comes from the tree map's backing allocator and their
  // string values live in its pool.
  class ParamsTab
  {
  public:
    explicit ParamsTab(DataBlockNM *map) : nm(map) {}
    ~ParamsTab() { clearAndShrink(); }
    ParamsTab(const ParamsTab &) = delete;
    ParamsTab &operator=(const ParamsTab &) = delete;

    int size() const { return count; }
    int capacity() const { return total; }
    // A record's value may be written here; its name id and type change only through the operations
    // below, which keep the index of each name's first record.
    Param &operator[](int i) { return data[i]; }
    const Param &operator[](int i) const { return data[i]; }

    // Appends the record {name_id, type, 0} (by default the placeholder {-1, TYPE_NONE, 0}); answers its
    // index. Grows by about half the capacity, by `step` records at least, extending the storage in
    // place when the allocator allows.
    int appendOne(int step, int name_id = -1, int type = TYPE_NONE);
    // Index of the first record with the name id; -1 when there is none. A large table answers from an
    // index of each name's first record, so that adding n parameters of distinct names takes time in
    // proportion to n rather than n squared.
    int firstWithId(int name_id) const;
    // Copies record `from` over record `to`, then removes record `from`.
    void moveInto(int to, int from);
    // Makes room for n more records (exactly count + n when the capacity is smaller).
    void reserve(int n);
    // Stores a text as the string value of record i (in place when it fits the old slot).
    void setStrValue(int i, const char *text);
    // Inserts a placeholder at `at`; later records move up (growth step 8).
    void insertPlaceholder(int at);
    // Removes n records at `at`; later records move down and the freed tail is cleared.
    void remove(int at, int n = 1);
    // Frees the records.
    void clearAndShrink();
    // Reallocates to exactly the count (frees when empty).
    void shrinkToFit();

    DataBlockNM *getNameMap() const { return nm; }
    // Points the table at another map; only valid while it holds no storage.
    void setNameMap(DataBlockNM *map) { nm = map; }

  private:
    struct FirstIndex;

    Param *data = nullptr;
    int count = 0;
    int total = 0;
    DataBlockNM *nm;
    // Name id -> index of its first record, for tables of FIRST_INDEX_FROM records or more; made and
    // changed only by the writing operations (readers of a tree never write it). Dropped when records
    // move or change their name and when the table is shrunk to fit, and made again at the next append.
    FirstIndex *first = nullptr;

    static constexpr int FIRST_INDEX_FROM = 32;

    void dropFirstIndex();
  };

  // Hook that can rewrite the file name of a BLK include directive.
  class IIncludeFileResolver
  {
  public:
    // Rewrites `fn` in place; true when it did.
    virtual bool resolveIncludeFile(String &fn) = 0;

  protected:
    ~IIncludeFileResolver() = default;
  };

  // Static root with no string pool: a read-only stand-in for a missing block. Every write is refused.
  static DataBlock emptyBlock;
  // Name-map size code of every root of the system (64 << 2 = 256 buckets).
  static constexpr int defaultNameMapSizeCode = 2;
  // Process switches (see the BLK loaders and the parameter operations): the four fatal switches turn
  // reported errors into fatal errors; allowTypeChangeOnSet lets set operations replace a parameter of
  // another type. Plain values written by each program's start-up.
  static bool fatalIfFileMissing;   // initially true
  static bool fatalIfLoadFails;     // initially true
  static bool fatalIfWrongType;     // initially true
  static bool fatalIfParamMissing;  // initially true
  static bool allowTypeChangeOnSet; // initially false
  // Include-file resolver consulted by the text parser; null (none installed) by default.
  static IIncludeFileResolver *includeFileResolver;

  // Root with its own name map of (64 << name_map_size_code) buckets. A null allocator means
  // datablock_allocator and a map without string pool (only emptyBlock is built so).
  explicit DataBlock(IMemAlloc *allocator = main_allocator, int name_map_size_code = defaultNameMapSizeCode);
  // Deep copy of a block: shares its map (a copy of emptyBlock gets a writable map of its own), copies its
  // parameters and sub-blocks. Tables use main_allocator.
  DataBlock(const DataBlock &src);
  DataBlock &operator=(const DataBlock &) = delete;
  // Destroys the block and its whole subtree; the last block of a tree frees the map.
  ~DataBlock();

  // Empties a root: parameters, sub-blocks, names and strings (a map still shared with a copy is left to
  // the copy and this root gets a new one). On a sub-block: assertion failure, nothing changes.
  void reset();
  // Removes all parameters, complex words and sub-blocks of this block; marks it valid.
  void clearData();
  // Shrinks every table of the tree (on a root also the name map and pool) to its contents. String
  // references stay valid; text pointers handed out earlier do not.
  void compact();

  bool isValid() const { return (packed & VALID_BIT) != 0; }
  bool isRoot() const { return (packed & ROOT_BIT) != 0; }

  // --- names ---
  // Id of a name in the tree's map; -1 for null, unknown names, or without map. Never adds the name.
  int getNameId(const char *name) const;
  // Text of a name id; null for negative ids and ids that name nothing.
  const char *getName(int name_id) const;
  // The tree's file for messages: its source file name when set and not empty, else "empty" when the map
  // holds no names and "unknown" when it does.
  const char *messageFileName() const;
  // Name of a type code ("TYPE_INT", ...); "unknown" for other codes.
  static const char *typeName(int type);

  // --- parameters by index ---
  int paramCount() const { return params.size(); }
  // Name id of parameter i; -1 out of range.
  int getParamNameId(int i) const;
  // Type code of parameter i; TYPE_NONE out of range.
  int getParamType(int i) const;
  // First index greater than start_after whose parameter has the name id; -1 when none or for id -1.
  int findParam(int name_id, int start_after = -1) const;
  // Removes parameter i with its complex words; false for an index out of range.
  bool removeParam(int i);

  // Value of parameter i when it has the getter's type, else the type's zero (null text, false, 0, zero
  // vectors; the identity matrix for getTm). getInt also reads a TYPE_INT64 that fits in 32 bits (a
  // wider one is logged and gives 0); getInt64 also reads TYPE_INT, sign-extended.
  const char *getStr(int i) const;
  bool getBool(int i) const;
  int getInt(int i) const;
  float getReal(int i) const;
  E3DCOLOR getE3dcolor(int i) const;
  Point2 getPoint2(int i) const;
  Point3 getPoint3(int i) const;
  Point4 getPoint4(int i) const;
  IPoint2 getIPoint2(int i) const;
  IPoint3 getIPoint3(int i) const;
  TMatrix getTm(int i) const;
  int64_t getInt64(int i) const;

  // --- reads by name with a default ---
  // Value of the first parameter of the name; the default when absent (silently) or of another type
  // (logged). getIntByNameId also reads a TYPE_INT64 that fits in 32 bits. getStr* never answers null
  // for a present string. The name is looked up only, never added.
  bool getBool(const char *name, bool def) const;
  int getInt(const char *name, int def) const;
  const char *getStr(const char *name, const char *def) const;
  bool getBoolByNameId(int name_id, bool def) const;
  int getIntByNameId(int name_id, int def) const;
  const char *getStrByNameId(int name_id, const char *def) const;

  // Strict reads: a missing parameter or one of another type is reported (fatal with the switches on)
  // and gives 0 / null. getInt accepts TYPE_INT only.
  int getInt(const char *name) const;
  const char *getStr(const char *name) const;

  // --- adding: append a parameter; a name whose first parameter has another type is refused (reported,
  // -1; TYPE_INT and TYPE_INT64 count as one for addInt/addInt64). Duplicates of one type are allowed. A
  // null name gives a parameter without name. Answers the new index or -1.
  int addStr(const char *name, const char *v);
  int addBool(const char *name, bool v);
  int addInt(const char *name, int v);
  int addReal(const char *name, float v);
  int addE3dcolor(const char *name, E3DCOLOR v);
  int addPoint2(const char *name, const Point2 &v);
  int addPoint3(const char *name, const Point3 &v);
  int addPoint4(const char *name, const Point4 &v);
  int addIPoint2(const char *name, const IPoint2 &v);
  int addIPoint3(const char *name, const IPoint3 &v);
  int addTm(const char *name, const TMatrix &v);
  int addInt64(const char *name, int64_t v);

  // --- appending by name id without any check (id must not be -1); answers the new index or -1 when
  // refused.
  int addNewStrByNameId(int name_id, const char *v);
  int addNewBoolByNameId(int name_id, bool v);
  int addNewIntByNameId(int name_id, int v);
  int addNewRealByNameId(int name_id, float v);
  int addNewE3dcolorByNameId(int name_id, E3DCOLOR v);
  int addNewPoint2ByNameId(int name_id, const Point2 &v);
  int addNewPoint3ByNameId(int name_id, const Point3 &v);
  int addNewPoint4ByNameId(int name_id, const Point4 &v);
  int addNewIPoint2ByNameId(int name_id, const IPoint2 &v);
  int addNewIPoint3ByNameId(int name_id, const IPoint3 &v);
  int addNewTmByNameId(int name_id, const TMatrix &v);
  int addNewInt64ByNameId(int name_id, int64_t v);

  // --- setting: replace the value of the first parameter of the name, adding it when absent. Another
  // type is refused (reported, -1) unless allowTypeChangeOnSet is on; then every parameter of the name
  // from the first one on is replaced by one new parameter (simple types keep the first one's position,
  // complex types are appended). setInt on a TYPE_INT64 and setInt64 on a TYPE_INT always change the
  // type. The set-by-name forms add the name to the map. Answers the index holding the value or -1.
  int setStr(const char *name, const char *v);
  int setBool(const char *name, bool v);
  int setInt(const char *name, int v);
  int setReal(const char *name, float v);
  int setE3dcolor(const char *name, E3DCOLOR v);
  int setPoint2(const char *name, const Point2 &v);
  int setPoint3(const char *name, const Point3 &v);
  int setPoint4(const char *name, const Point4 &v);
  int setIPoint2(const char *name, const IPoint2 &v);
  int setIPoint3(const char *name, const IPoint3 &v);
  int setTm(const char *name, const TMatrix &v);
  int setInt64(const char *name, int64_t v);

  int setStrByNameId(int name_id, const char *v);
  int setBoolByNameId(int name_id, bool v);
  int setIntByNameId(int name_id, int v);
  int setRealByNameId(int name_id, float v);
  int setE3dcolorByNameId(int name_id, E3DCOLOR v);
  int setPoint2ByNameId(int name_id, const Point2 &v);
  int setPoint3ByNameId(int name_id, const Point3 &v);
  int setPoint4ByNameId(int name_id, const Point4 &v);
  int setIPoint2ByNameId(int name_id, const IPoint2 &v);
  int setIPoint3ByNameId(int name_id, const IPoint3 &v);
  int setTmByNameId(int name_id, const TMatrix &v);
  int setInt64ByNameId(int name_id, int64_t v);

  // --- sub-blocks ---
  int blockCount() const { return blocks.size(); }
  // Sub-block i; null out of range.
  DataBlock *getBlock(int i) const;
  // Name of this block; null for a block without name.
  const char *getBlockName() const;
  int getBlockNameId() const { return int32_t(packed << 8) >> 8; }
  // Names this block (the name enters the map; null: no name). Answers the name id, -1 when refused.
  int setBlockName(const char *name);
  // First sub-block after start_after whose name id equals name_id; null when none. expect_single is
  // accepted for callers' clarity and has no effect.
  DataBlock *getBlockByName(int name_id, int start_after = -1, bool expect_single = false) const;
  // Appends a new sub-block with the name; null when refused.
  DataBlock *addNewBlock(const char *name);
  // An unnamed new sub-block (spelled addNewBlock(nullptr)).
  DataBlock *addNewBlock(std::nullptr_t) { return addNewBlock(static_cast<const char *>(nullptr)); }
  // The first sub-block with the name, or a new one. A null name finds the first unnamed sub-block.
  DataBlock *addBlock(const char *name);
  // Appends a deep copy of a block of any tree, named `name` or, when null, like the source. Copying goes
  // by name, so trees with different maps mix freely; a source that contains this block is copied as it
  // was before the call. Null source: null.
  DataBlock *addNewBlock(const DataBlock *src, const char *name = nullptr);
  // Replaces this block's parameters by copies of the source's (by name; clashes are reported and
  // skipped). Null source or the block itself: nothing changes.
  void setParamsFrom(const DataBlock *src);
  // Appends copies of the source's parameters (by name; clashes are reported and skipped). With the
  // block itself as source its parameters are appended once more.
  void appendParamsFrom(const DataBlock *src);

  // --- BLK text and binary (defined with the BLK readers and writer) ---
  // Text loads refuse what would take unbounded work, each as a load error: blocks nested deeper than
  // 256, include files nested deeper than 32, more than 20000 include statements or 64 MiB of included
  // text in one load (or more than a BlkTextLimit allows, blkTextLimit.h), more than 262144 parameters and
  // blocks copied by "@clone-last:". Only regular files are included, and opening one never blocks (a
  // FIFO is refused, not waited for). A load takes time in proportion to its text.
  bool load(const char *fname);
  bool loadFromStream(IGenLoad &cb, const char *fname = nullptr);
  bool loadText(Tab<char> &text, const char *fname);
  bool loadTextBytes(const char *text, int len, const char *fname);
  int addParam(const char *name, int type, const char *value, int line, const char *fname);
  void saveText(IGenSave &cb, int depth) const;
  bool saveToTextStream(IGenSave &cb) const;
  // Writes the BLK text to the file (through a temporary file renamed over it: a failed save leaves
  // the old file as it was). A file that is a symbolic link stays one: the file at the end of its
  // links is replaced, and only when that is a regular file or missing (vnfs::check_replace): a
  // folder, device, FIFO or socket there makes the save fail (logged with the reason) and stays as it
  // is. False, with errno telling why, when it could not be written.
  bool saveToTextFile(const char *fname) const;

private:
  friend class DataBlockParser;
  friend struct DataBlockBinaryReader;

  static constexpr uint32_t NAME_ID_MASK = 0xFFFFFF;
  static constexpr uint32_t VALID_BIT = 1u << 24;
  static constexpr uint32_t ROOT_BIT = 1u << 25;
  static constexpr int GROWTH_STEP = 16;

  struct ChildTag
  {
  };

  DataBlockNM *nameMap;
  Tab<DataBlock *> blocks;
  ParamsTab params;
  Tab<uint32_t> complexParams;
  uint32_t packed;       // name id (bits 0-23, signed), isValid (24), isRoot (25)
  uint8_t growthAndCode; // growth step (bits 0-4), name-map size code (bits 5-7)

  // Child of `parent`: shares its map and allocator.
  DataBlock(ChildTag, DataBlock &parent);

  int growthStep() const { return growthAndCode & 0x1F; }
  int nameMapSizeCode() const { return growthAndCode >> 5; }
  IMemAlloc *allocator() const { return blocks.getAllocator(); }
  void setBlockNameId(int id) { packed = (packed & ~NAME_ID_MASK) | (uint32_t(id) & NAME_ID_MASK); }
  void setValid(bool v) { packed = v ? (packed | VALID_BIT) : (packed & ~VALID_BIT); }
  const char *blockNameForMessage() const;

  // Table operations of the readers: append n zeroed complex words (growing to a multiple of 8) and
  // answer the index of the first; append a sub-block pointer; destroy sub-block i.
  int appendComplexWords(int n);
  void appendBlock(DataBlock *blk);
  void destroyBlockAt(int i);
  void clearParams();
  void compactTables();
  bool containsBlock(const DataBlock *blk) const;
  static void deleteChild(DataBlock *blk, IMemAlloc *from);

  int firstParamWithId(int name_id) const;
  template <class T> int addTyped(const char *name, const T &v);
  template <class T> int addNewTypedByNameId(int name_id, const T &v);
  template <class T> int setTypedByNameId(int name_id, const T &v);
  template <class T> T getTyped(int i) const;
  template <class T> void storeValue(int i, const T &v, bool fresh);
  void reportTypeClash(const char *name, int existing_type) const;
};
