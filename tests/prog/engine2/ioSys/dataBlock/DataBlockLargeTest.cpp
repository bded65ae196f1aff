// Blocks of many parameters, names and sub-blocks: the tables grow geometrically, and the first-of-name
// look-up of a large block answers as a scan of its records does, whatever changed it before.
#include "dataBlockTestSupport.h"

#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

TEST(DataBlockLargeTest, tablesAreReallocatedLogarithmicallyOften)
{
  // A table that grows by a fixed step is copied whole every few appends, which makes a parse of n
  // parameters take time in proportion to n squared; one that grows by half is reallocated a few dozen
  // times for tens of thousands of entries.
  struct Case
  {
    const char *what;
    std::function<void(DataBlock &)> fill;
    int itemAllocs; // blocks every item takes of its own (a sub-block)
    int most;       // what geometric growth stays below (a step of 16 or 8 takes well over this)
  };
  const Case cases[] = {
      {"20000 parameters of one name",
       [](DataBlock &b)
       {
         for (int i = 0; i < 20000; i++) b.addInt("v", i);
       },
       0, 60},
      {"20000 point parameters (80000 wide words)",
       [](DataBlock &b)
       {
         for (int i = 0; i < 20000; i++) b.addPoint3("p", Point3{float(i), 0, 1});
       },
       0, 100},
      {"5000 sub-blocks",
       [](DataBlock &b)
       {
         for (int i = 0; i < 5000; i++) b.addNewBlock("b");
       },
       5000, 60},
      {"20000 names in 64 buckets",
       [](DataBlock &b)
       {
         for (int i = 0; i < 20000; i++) b.addInt(("name" + std::to_string(i)).c_str(), i);
       },
       0, 1000},
  };
  for (const Case &c : cases)
  {
    DataBlockSwitches sw;
    CountingAlloc ca;
    {
      DataBlock blk(&ca, 0); // 64-bucket map: long buckets
      const int before = ca.handedOut;
      c.fill(blk);
      EXPECT_LT(ca.handedOut - before - c.itemAllocs, c.most) << c.what;
    }
    EXPECT_EQ(ca.live, 0) << c.what;
  }
}

TEST(DataBlockLargeTest, firstParameterOfANameIsFoundAfterEveryKindOfChange)
{
  // A block well past the size at which the first record of each name is indexed, changed at random by
  // every writing operation; after each change every name reads as a scan of the records says.
  DataBlockSwitches sw(true);
  EngineLogCapture log; // refused adds (a name that holds a string) are logged
  DataBlock blk;
  std::mt19937 rng(59);
  const int kNames = 40;
  auto name = [](int n) { return "n" + std::to_string(n); };
  for (int i = 0; i < 3 * kNames; i++) blk.addInt(name(i % kNames).c_str(), i);

  int value = 1000;
  for (int step = 0; step < 3000; step++)
  {
    const std::string n = name(int(rng() % kNames));
    const int id = blk.getNameId(n.c_str());
    switch (rng() % 7)
    {
    case 0:
    case 1:
      blk.addInt(n.c_str(), value++); // refused while the first of the name is a string
      break;
    case 2:
      blk.addNewIntByNameId(id, value++); // appended whatever the first is
      break;
    case 3:
      blk.setStr(n.c_str(), ("s" + std::to_string(value++)).c_str()); // replaces all from the first on
      break;
    case 4:
      blk.setInt(n.c_str(), value++);
      break;
    case 5:
      if (blk.paramCount() > 0) blk.removeParam(int(rng() % blk.paramCount()));
      break;
    case 6:
      blk.removeParam(blk.paramCount() - 1); // from the end
      break;
    }
    for (int k = 0; k < kNames; k++)
    {
      const int kid = blk.getNameId(name(k).c_str());
      const int first = blk.findParam(kid); // a plain scan of the records
      const std::string where = "step " + std::to_string(step) + ", " + name(k);
      if (first < 0)
      {
        ASSERT_EQ(blk.getIntByNameId(kid, -1), -1) << where;
        ASSERT_STREQ(blk.getStrByNameId(kid, "none"), "none") << where;
      }
      else if (blk.getParamType(first) == DataBlock::TYPE_INT)
        ASSERT_EQ(blk.getIntByNameId(kid, -1), blk.getInt(first)) << where;
      else
        ASSERT_STREQ(blk.getStrByNameId(kid, "none"), blk.getStr(first)) << where;
    }
    // Keep the block large.
    for (; blk.paramCount() < 2 * kNames; value++)
      blk.addNewIntByNameId(blk.getNameId(name(value % kNames).c_str()), value);
  }
}
