// Typed parameters: one table over the twelve types for add/set/get and type clashes, then the rules
// that single types or positions bring (int/int64, type change on set, removal, reads by name).
#include "dataBlockTestSupport.h"

#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Comparing bytes lets one template serve numbers and plain structs that need no operator== for
// it. For floats it is stricter than ==, since 0.0f and -0.0f differ.
template <class V> bool same(const V &a, const V &b)
{
  return memcmp(&a, &b, sizeof(V)) == 0;
}
// Preferred over the template for strings, whose stored copy has another address than the sample.
// Null equals null alone, which readsZero needs because the zero of a string is a null pointer.
bool same(const char *const &a, const char *const &b)
{
  return a && b ? strcmp(a, b) == 0 : a == b;
}

// One parameter type: its code and closures over its add/set/get families with two sample values.
struct TypeRow
{
  const char *label;
  int code;
  // The int passed in picks sample 1 or 2, and the int returned is the parameter's index, or -1
  // when the call is refused.
  std::function<int(DataBlock &, const char *, int)> add, set, addNewById, setById;
  std::function<bool(const DataBlock &, int, int)> holds; // parameter i holds sample value `which`
  std::function<bool(const DataBlock &, int)> readsZero;  // getter of this type reads its zero at i
};

// Binds the member functions of one type to its samples, so that the tests can loop over types
// with different signatures. V is given by the caller and the pointer types are deduced.
template <class V, class Add, class AddNew, class Set, class SetById, class Get>
TypeRow row(const char *label, int code, V v1, V v2, V zero, Add add, AddNew add_new, Set set,
            SetById set_by_id, Get get)
{
  auto pick = [=](int which) { return which == 1 ? v1 : v2; };
  TypeRow r;
  r.label = label;
  r.code = code;
  r.add = [=](DataBlock &b, const char *n, int w) { return (b.*add)(n, pick(w)); };
  r.set = [=](DataBlock &b, const char *n, int w) { return (b.*set)(n, pick(w)); };
  // The id is looked up at the time of the call, so the name must already be in the tree's map;
  // otherwise -1 is passed on. The tests add or set the name first.
  r.addNewById = [=](DataBlock &b, const char *n, int w) { return (b.*add_new)(b.getNameId(n), pick(w)); };
  r.setById = [=](DataBlock &b, const char *n, int w) { return (b.*set_by_id)(b.getNameId(n), pick(w)); };
  r.holds = [=](const DataBlock &b, int i, int w) { return same((b.*get)(i), pick(w)); };
  r.readsZero = [=](const DataBlock &b, int i) { return same((b.*get)(i), zero); };
  return r;
}

// What a matrix getter answers when there is no matrix to read: unit axes and no translation, not
// twelve zeros.
const TMatrix kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

std::vector<TypeRow> all_types()
{
  using B = DataBlock;
  // getStr, getBool and getInt also have forms that take a name, so the cast names the one that
  // takes an index; without it the template could not deduce Get. The first Int64 sample needs
  // more than 32 bits, so a value cut to an int would show.
  return {
      row<const char *>("Str", B::TYPE_STRING, "first", "second", nullptr, &B::addStr, &B::addNewStrByNameId,
                        &B::setStr, &B::setStrByNameId,
                        static_cast<const char *(B::*)(int) const>(&B::getStr)),
      row<bool>("Bool", B::TYPE_BOOL, true, false, false, &B::addBool, &B::addNewBoolByNameId, &B::setBool,
                &B::setBoolByNameId, static_cast<bool (B::*)(int) const>(&B::getBool)),
      row<int>("Int", B::TYPE_INT, -7, 123456, 0, &B::addInt, &B::addNewIntByNameId, &B::setInt,
               &B::setIntByNameId, static_cast<int (B::*)(int) const>(&B::getInt)),
      row<float>("Real", B::TYPE_REAL, 1.5f, -2.25f, 0.f, &B::addReal, &B::addNewRealByNameId, &B::setReal,
                 &B::setRealByNameId, &B::getReal),
      row<E3DCOLOR>("E3dcolor", B::TYPE_E3DCOLOR, E3DCOLOR{0x80FF0010}, E3DCOLOR{0xFFFFFFFF}, E3DCOLOR{0},
                    &B::addE3dcolor, &B::addNewE3dcolorByNameId, &B::setE3dcolor, &B::setE3dcolorByNameId,
                    &B::getE3dcolor),
      row<Point2>("Point2", B::TYPE_POINT2, Point2{1, 2}, Point2{-3, 4}, Point2{0, 0}, &B::addPoint2,
                  &B::addNewPoint2ByNameId, &B::setPoint2, &B::setPoint2ByNameId, &B::getPoint2),
      row<Point3>("Point3", B::TYPE_POINT3, Point3{1, 2, 3}, Point3{4, 5, 6}, Point3{0, 0, 0}, &B::addPoint3,
                  &B::addNewPoint3ByNameId, &B::setPoint3, &B::setPoint3ByNameId, &B::getPoint3),
      row<Point4>("Point4", B::TYPE_POINT4, Point4{1, 2, 3, 4}, Point4{5, 6, 7, 8}, Point4{0, 0, 0, 0},
                  &B::addPoint4, &B::addNewPoint4ByNameId, &B::setPoint4, &B::setPoint4ByNameId,
                  &B::getPoint4),
      row<IPoint2>("IPoint2", B::TYPE_IPOINT2, IPoint2{1, -2}, IPoint2{30, 40}, IPoint2{0, 0}, &B::addIPoint2,
                   &B::addNewIPoint2ByNameId, &B::setIPoint2, &B::setIPoint2ByNameId, &B::getIPoint2),
      row<IPoint3>("IPoint3", B::TYPE_IPOINT3, IPoint3{1, 2, 3}, IPoint3{-4, -5, -6}, IPoint3{0, 0, 0},
                   &B::addIPoint3, &B::addNewIPoint3ByNameId, &B::setIPoint3, &B::setIPoint3ByNameId,
                   &B::getIPoint3),
      row<TMatrix>("Tm", B::TYPE_MATRIX, TMatrix{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}}, kIdentity,
                   kIdentity, &B::addTm, &B::addNewTmByNameId, &B::setTm, &B::setTmByNameId, &B::getTm),
      row<int64_t>("Int64", B::TYPE_INT64, int64_t(0x123456789AB), int64_t(-5), int64_t(0), &B::addInt64,
                   &B::addNewInt64ByNameId, &B::setInt64, &B::setInt64ByNameId, &B::getInt64),
  };
}

// True for two equal integer types as well; the clash test skips equal types before it asks.
bool int_pair(int a, int b)
{
  return (a == DataBlock::TYPE_INT || a == DataBlock::TYPE_INT64) &&
         (b == DataBlock::TYPE_INT || b == DataBlock::TYPE_INT64);
}

// The message names the type already stored, not the refused one: an int "v" gives "BLK param 'v'
// already exists with type: TYPE_INT in file <unknown>".
std::string clash_line(const char *name, int type)
{
  return std::string("BLK param '") + name + "' already exists with type: " + DataBlock::typeName(type) +
         " in file <unknown>";
}
} // namespace

TEST(DataBlockParamsTest, everyTypeAddsSetsAndReadsBack)
{
  DataBlockSwitches sw;
  for (const TypeRow &t : all_types())
  {
    SCOPED_TRACE(t.label);
    DataBlock blk;
    blk.addInt("before", 1); // a simple parameter ahead of the tested one
    EXPECT_EQ(t.add(blk, "v", 1), 1);
    EXPECT_EQ(blk.getParamType(1), t.code);
    EXPECT_TRUE(t.holds(blk, 1, 1));
    EXPECT_EQ(t.add(blk, "v", 2), 2); // duplicates of one type are allowed
    EXPECT_TRUE(t.holds(blk, 2, 2));

    EXPECT_EQ(t.set(blk, "v", 2), 1); // the first parameter of the name takes the value
    EXPECT_TRUE(t.holds(blk, 1, 2));
    // Writes sample 1 back over index 1 while index 2 keeps sample 2, so the two duplicates can be
    // told apart after the copy.
    EXPECT_EQ(t.setById(blk, "v", 1), 1);
    EXPECT_TRUE(t.holds(blk, 1, 1));
    EXPECT_EQ(blk.paramCount(), 3);

    EXPECT_EQ(t.set(blk, "fresh", 2), 3); // set adds an absent name
    EXPECT_TRUE(t.holds(blk, 3, 2));
    // Appends although "fresh" exists, unlike the setter above, which would have overwritten index
    // 3.
    EXPECT_EQ(t.addNewById(blk, "fresh", 1), 4);
    EXPECT_TRUE(t.holds(blk, 4, 1));
    EXPECT_TRUE(t.readsZero(blk, 99));
    EXPECT_TRUE(t.readsZero(blk, -1));
    EXPECT_EQ(blk.getInt("before", 0), 1);

    // Copying into another tree (another bucket count) keeps every value and type.
    DataBlock other(main_allocator, 0);
    const DataBlock *copy = other.addNewBlock(&blk, "copy");
    ASSERT_EQ(copy->paramCount(), 5);
    // Follows the last write to each index: 1 was set back to sample 1, 2 was added with sample 2,
    // 3 was set with sample 2 and 4 was appended with sample 1.
    const int expect[] = {0, 1, 2, 2, 1}; // sample value per index (0: the int "before")
    for (int i = 1; i < 5; i++)
    {
      EXPECT_EQ(copy->getParamType(i), t.code) << i;
      EXPECT_TRUE(t.holds(*copy, i, expect[i])) << i;
      // Names are compared as text, since the two trees may give the same name different ids.
      EXPECT_STREQ(other.getName(copy->getParamNameId(i)), blk.getName(blk.getParamNameId(i)));
    }
  }
}

// Twelve types give 132 ordered pairs of different types. Two of them are int with int64, which
// accept each other, so 130 pairs must be refused. DataBlockSwitches keeps a refusal from ending
// the process, as it does by default.
TEST(DataBlockParamsTest, everyTypeClashIsRefusedAndLogged)
{
  DataBlockSwitches sw;
  const std::vector<TypeRow> types = all_types();
  for (const TypeRow &have : types)
    for (const TypeRow &other : types)
    {
      if (have.code == other.code) continue;
      SCOPED_TRACE(std::string(have.label) + " then " + other.label);
      DataBlock blk;
      ASSERT_EQ(have.add(blk, "v", 1), 0);
      // A getter of another type reads that type's zero (int and int64 read each other).
      if (!int_pair(have.code, other.code))
      {
        // Reading by index has no default to fall back on, so a mismatch gives the zero of the
        // type that was asked for, not the stored bits.
        EXPECT_TRUE(other.readsZero(blk, 0));
      }

      EngineLogCapture log;
      if (int_pair(have.code, other.code))
      {
        EXPECT_EQ(other.add(blk, "v", 1), 1); // addInt and addInt64 accept each other's type
        continue;
      }
      EXPECT_EQ(other.add(blk, "v", 1), -1);
      EXPECT_EQ(other.set(blk, "v", 1), -1);
      EXPECT_EQ(other.setById(blk, "v", 1), -1);
      EXPECT_EQ(blk.paramCount(), 1);
      EXPECT_TRUE(have.holds(blk, 0, 1));
      const std::string line = clash_line("v", have.code);
      int hits = 0;
      // Adds one for a line that holds the text, so the three refused calls must log it once each;
      // a call that logged twice or stayed silent would change the sum.
      for (const std::string &l : log.lines()) hits += l.find(line) != std::string::npos;
      EXPECT_EQ(hits, 3) << log.text();
    }
}

TEST(DataBlockParamsTest, typeChangeOnSetKeepsOneParameterOfTheName)
{
  DataBlockSwitches sw(/*allow_type_change*/ true);
  auto fill = [](DataBlock &b)
  {
    b.addInt("x", 1);
    b.addInt("n", 2);
    b.addPoint2("p", Point2{5, 6});
    b.addInt("n", 3);
    b.addIPoint3("q", IPoint3{7, 8, 9});
  };
  {
    DataBlock b;
    fill(b);
    // The order before is x, n, p, n, q. The string takes index 1 and the later n at 3 is removed,
    // so p stays at 2 and q moves from 4 to 3.
    EXPECT_EQ(b.setStr("n", "s"), 1); // a simple type takes the place of the first one
    ASSERT_EQ(b.paramCount(), 4);
    EXPECT_STREQ(b.getStr(1), "s");
    EXPECT_EQ(b.findParam(b.getNameId("n"), 1), -1);
    EXPECT_EQ(b.getInt(0), 1);
    EXPECT_EQ(b.getPoint2(2).y, 6.f);
    EXPECT_EQ(b.getIPoint3(3).z, 9);
  }
  {
    DataBlock b;
    fill(b);
    // Both n are removed first, which leaves x, p, q at 0 to 2, and the new point follows at 3.
    // Callers must therefore use the returned index and not the one they had before.
    EXPECT_EQ(b.setPoint2("n", Point2{1, 1}), 3); // a complex type goes to the end
    ASSERT_EQ(b.paramCount(), 4);
    EXPECT_EQ(b.getParamType(3), DataBlock::TYPE_POINT2);
    EXPECT_EQ(b.getPoint2(1).x, 5.f);
    EXPECT_EQ(b.getIPoint3(2).y, 8);
    EXPECT_EQ(b.getPoint2(3).x, 1.f);
  }
}

TEST(DataBlockParamsTest, intAndInt64ConvertOnSetWithoutTheSwitch)
{
  DataBlockSwitches sw(/*allow_type_change*/ false);
  DataBlock b;
  b.addInt64("big", int64_t(1) << 40);
  b.addReal("r", 1);
  // An int is a simple type, so the changed parameter keeps index 0 and r stays at 1.
  EXPECT_EQ(b.setInt("big", 4), 0);
  EXPECT_EQ(b.getParamType(0), DataBlock::TYPE_INT);
  EXPECT_EQ(b.getInt(0), 4);

  // Removing the int at 0 moves r down to 0 before the int64 is appended at 1, so the count
  // remains two.
  EXPECT_EQ(b.setInt64("big", -9), 1); // int64 is complex: appended at the end
  EXPECT_EQ(b.getParamType(1), DataBlock::TYPE_INT64);
  EXPECT_EQ(b.getInt64(1), -9);
  EXPECT_EQ(b.getReal(0), 1.f);
  EXPECT_EQ(b.paramCount(), 2);
  // addInt returns the new index, which is read at once as an int64; without sign extension -3
  // would come back as 4294967293.
  EXPECT_EQ(b.getInt64(b.addInt("i", -3)), -3); // int read as int64 is sign-extended
}

TEST(DataBlockParamsTest, removingAMatrixShiftsLaterComplexValues)
{
  DataBlock b;
  b.addPoint2("a", Point2{1, 2});
  b.addTm("m", TMatrix{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}});
  b.addInt("i", 42);
  b.addPoint3("c", Point3{7, 8, 9});
  b.addInt64("d", -123456789012345);
  // Five parameters have the indices 0 to 4, so both calls miss and must leave the block
  // unchanged.
  EXPECT_FALSE(b.removeParam(-1));
  EXPECT_FALSE(b.removeParam(5));
  // The values of c and d come after the matrix, so their places must move down by its size; a
  // place left as it was would make them read other data. The int between them moves in index too.
  EXPECT_TRUE(b.removeParam(1));
  ASSERT_EQ(b.paramCount(), 4);
  EXPECT_EQ(b.getPoint2(0).y, 2.f);
  EXPECT_EQ(b.getInt(1), 42);
  EXPECT_EQ(b.getPoint3(2).z, 9.f);
  EXPECT_EQ(b.getInt64(3), -123456789012345);
  // The order is now a, i, c, d. Taking out c brings d to index 2, a second shift on top of the
  // first.
  EXPECT_TRUE(b.removeParam(2));
  EXPECT_EQ(b.getInt64(2), -123456789012345);
  // Appending after two removals shows that the end of the stored values moved back too: the new
  // point must not overlap d.
  EXPECT_GE(b.addIPoint2("e", IPoint2{3, 4}), 0);
  EXPECT_EQ(b.getIPoint2(3).y, 4);
}

TEST(DataBlockParamsTest, int64ThroughIntReads)
{
  DataBlockSwitches sw;
  DataBlock b;
  b.addInt64("wide", int64_t(0x100000000));
  b.addInt64("neg", -5);
  EngineLogCapture log;
  // 0x100000000 is one more than 32 bits can hold. The read by id falls back to its default 77,
  // while the read by index below has none and gives 0; both log the value.
  EXPECT_EQ(b.getIntByNameId(b.getNameId("wide"), 77), 77);
  EXPECT_TRUE(log.contains("getInt() for 0x100000000"));
  EXPECT_EQ(b.getInt(0), 0);
  EXPECT_TRUE(log.contains("getInt() for int64=0x100000000"));
  // An int64 that fits into an int is converted without loss, by id, by name and by index alike.
  EXPECT_EQ(b.getIntByNameId(b.getNameId("neg"), 77), -5);
  EXPECT_EQ(b.getInt("neg", 0), -5);
  EXPECT_EQ(b.getInt(1), -5);
}

TEST(DataBlockParamsTest, readsWithDefault)
{
  DataBlockSwitches sw;
  DataBlock root;
  DataBlock &b = *root.addNewBlock("cfg");
  b.setStr("empty", "");
  b.setStr("s", "text");
  b.setBool("flag", true);
  b.setInt("n", 3);
  const char *def = "default";
  // Pointers are compared, not texts: a missing string answers with the very pointer the caller
  // passed in.
  EXPECT_EQ(b.getStr("absent", def), def);
  EXPECT_EQ(b.getStrByNameId(-1, def), def);
  // An empty text is a stored value and not a missing one, so the default may not take its place.
  ASSERT_NE(b.getStr("empty", def), def);
  EXPECT_STREQ(b.getStr("empty", def), "");
  EXPECT_STREQ(b.getStr("s", def), "text");
  EXPECT_TRUE(b.getBool("flag", false));
  EXPECT_EQ(b.getInt("n", 0), 3);

  EngineLogCapture log;
  // A parameter of another type counts as unusable: the caller gets the default and the log gets a
  // line.
  EXPECT_EQ(b.getInt("s", 9), 9);
  EXPECT_TRUE(b.getBool("n", true));
  EXPECT_EQ(b.getStr("flag", def), def);
  // The numbers stand in the order wanted, then stored: an int (2) was asked for and a string (1)
  // found.
  EXPECT_TRUE(log.contains(
      "BLK param wrong type: block='cfg', param='s' TYPE_INT expected (type 2!=1) in file<unknown>"));
  EXPECT_TRUE(log.contains(
      "BLK param wrong type: block='cfg', param='n' TYPE_BOOL expected (type 9!=2) in file<unknown>"));
  EXPECT_TRUE(log.contains(
      "BLK param wrong type: block='cfg', param='flag' TYPE_STRING expected (type 1!=9) in file<unknown>"));
}

TEST(DataBlockParamsTest, strictReadsReportMissingAndMistypedParameters)
{
  DataBlockSwitches sw;
  DataBlock root;
  DataBlock &b = *root.addNewBlock("cfg");
  b.setStr("s", "text");
  b.setInt("n", 4);
  b.addInt64("i64", 1);
  // A read without a default treats the parameter as required, so a missing or mistyped one is
  // reported and gives 0 or null. With the default switches the missing one would be fatal.
  EXPECT_EQ(b.getInt("n"), 4);
  EXPECT_STREQ(b.getStr("s"), "text");

  EngineLogCapture log;
  EXPECT_EQ(b.getInt("nope"), 0);
  EXPECT_EQ(b.getStr("nope"), nullptr);
  EXPECT_EQ(b.getInt("s"), 0);
  // The stored 1 would fit, and the read that takes a default converts such values; this form
  // refuses the type itself and gives 0.
  EXPECT_EQ(b.getInt("i64"), 0); // strict: TYPE_INT only
  EXPECT_EQ(b.getStr("n"), nullptr);
  EXPECT_TRUE(log.contains("BLK param missing: block='cfg', param='nope' in file <unknown>"));
  EXPECT_TRUE(log.contains("BLK type error: block='cfg', param='s' (TYPE_INT expected) in file <unknown>"));
  EXPECT_TRUE(log.contains("BLK type error: block='cfg', param='i64' (TYPE_INT expected) in file <unknown>"));
  EXPECT_TRUE(
      log.contains("BLK type error: block='cfg', param='n' (TYPE_STRING expected) in file <unknown>"));
  // Strict reads never add names.
  EXPECT_EQ(b.getNameId("nope"), -1);
}

TEST(DataBlockParamsTest, findParamWalksSameNamedParameters)
{
  DataBlock b;
  b.addInt("a", 1);
  b.addInt("b", 2);
  b.addInt("a", 3);
  const int a = b.getNameId("a");
  EXPECT_EQ(b.findParam(a), 0);
  // The search starts after the given index, so passing the last hit walks through the duplicates:
  // 0, then 2, then -1.
  EXPECT_EQ(b.findParam(a, 0), 2);
  EXPECT_EQ(b.findParam(a, 2), -1);
  EXPECT_EQ(b.findParam(-1), -1);
  EXPECT_EQ(b.getParamNameId(1), b.getNameId("b"));
  // Index 3 is one past the end: it answers with the id of no name and with TYPE_NONE, so a caller
  // may ask without checking the count.
  EXPECT_EQ(b.getParamNameId(3), -1);
  EXPECT_EQ(b.getParamType(3), DataBlock::TYPE_NONE);
}

TEST(DataBlockParamsTest, unnamedParametersAreNeverFoundByName)
{
  AssertRecorder asserts;
  DataBlock b;
  EXPECT_EQ(b.addInt(nullptr, 5), 0);
  EXPECT_EQ(b.getParamNameId(0), -1);
  // The parameter stored here has the id -1 itself, so a plain comparison of ids would match it;
  // the search has to turn -1 away first.
  EXPECT_EQ(b.findParam(-1), -1);
  EXPECT_EQ(b.getInt(nullptr, 9), 9);
  EXPECT_EQ(b.getIntByNameId(-1, 9), 9);
  // The literal 0 is an int, so this calls the read by index, the one way to reach an unnamed
  // parameter here.
  EXPECT_EQ(b.getInt(0), 5);
  // Checked before the setters run: adding without a name and reading by a null name are allowed,
  // and the assertions counted below come from the two setters.
  EXPECT_TRUE(asserts.list().empty());

  // A setter has to find its parameter by name, so unlike addInt it refuses a missing one, with an
  // assertion and -1, and the stored 5 stays.
  EXPECT_EQ(b.setIntByNameId(-1, 1), -1);
  EXPECT_EQ(b.setInt(nullptr, 1), -1);
  EXPECT_EQ(asserts.list().size(), 2u);
  EXPECT_TRUE(asserts.has("-1 != paramNameId"));
  EXPECT_EQ(b.getInt(0), 5);
}

TEST(DataBlockParamsTest, setStrAcceptsTextFromItsOwnSlot)
{
  DataBlock b;
  const int i = b.setStr("s", "hello world");
  const char *slot = b.getStr(i);
  EXPECT_EQ(b.setStr("s", slot), i); // the stored text itself: nothing to do
  EXPECT_EQ(b.getStr(i), slot);
  // Source and target overlap by all but one character, so the copy must cope with overlap. "hello
  // world" from its second character on is "ello world", and the slot keeps its address because
  // the text got shorter.
  EXPECT_EQ(b.setStr("s", slot + 1), i); // overlapping, shorter: rewritten in place
  EXPECT_STREQ(b.getStr(i), "ello world");
  EXPECT_EQ(b.getStr(i), slot);
  // The slot now holds "ello world", whose sixth character starts "world"; the offset counts from
  // the rewritten text, not from the first one.
  EXPECT_EQ(b.setStr("s", slot + 5), i);
  EXPECT_STREQ(b.getStr(i), "world");

  // A value copied from another parameter's slot into a new slot.
  const int j = b.addStr("t", b.getStr(i));
  EXPECT_STREQ(b.getStr(j), "world");
}

TEST(DataBlockParamsTest, boolAndColourReadBackWithEveryChannel)
{
  DataBlock b;
  b.addBool("t", true);
  b.addE3dcolor("c", E3DCOLOR{0x80FF2010});
  EXPECT_TRUE(b.getBool(0));
  // The channels run from the highest byte down: 0x80FF2010 is alpha 0x80, red 0xFF, green 0x20
  // and blue 0x10. Four different values make a swapped pair show.
  EXPECT_EQ(b.getE3dcolor(1).a(), 0x80u);
  EXPECT_EQ(b.getE3dcolor(1).r(), 0xFFu);
  EXPECT_EQ(b.getE3dcolor(1).g(), 0x20u);
  EXPECT_EQ(b.getE3dcolor(1).b(), 0x10u);
}

TEST(DataBlockParamsDeathTest, typeClashIsFatalWithTheSwitchOn)
{
  // In this style the child process runs the test program anew instead of going on from a fork,
  // which matters when other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No DataBlockSwitches here: the defaults must stay on, so that the message refused calls merely
  // log elsewhere ends the process.
  EXPECT_DEATH(
      {
        DataBlock b;
        b.addInt("a", 1);
        b.addReal("a", 2);
      },
      "BLK param 'a' already exists with type: TYPE_INT in file <unknown>");
  // The root has no name, hence block=''. It holds nothing yet, so the file reads <empty>, while
  // the case above had a parameter and reads <unknown>.
  EXPECT_DEATH(
      {
        DataBlock b;
        b.getInt("missing");
      },
      "BLK param missing: block='', param='missing' in file <empty>");
}
