// The BLK and script value bridge: the types tree, both directions, the page's one kind of number.
#include "hovlan/launcher/blkScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine2/ioSys/dataBlock.h"
#include "launcherTestState.h"
#include "support/engineLogCapture.h"

namespace
{
using BlkScriptValueTest = LauncherStateTest;

const char *const kFiveParams = "name:t=\"Pilot\"\r\ncount:i=3\r\nscale:r=0.5\r\non:b=yes\r\npos:p2=1, 2\r\n";
} // namespace

TEST_F(BlkScriptValueTest, fourCarriedTypesBecomeMapValuesAndAllFiveAreTyped)
{
  const auto data = parseBlk(kFiveParams);
  ScriptValue map;
  DataBlock types;
  types.setInt("stale", 1); // an earlier read's types are dropped
  blk_to_script_value(data.get(), map, types);

  ScriptValue expected = ScriptValue::makeMap();
  expected.set("name", sym("Pilot"));
  expected.set("count", int32_t(3));
  expected.set("scale", 0.5);
  expected.set("on", true);
  EXPECT_EQ(map, expected);
  EXPECT_EQ(blk_text(types), "name:i=1\r\ncount:i=2\r\nscale:i=3\r\non:i=9\r\npos:i=4\r\n");

  // Back with the types: the same four parameters; the Point2 is gone.
  DataBlock back;
  back.setInt("leftover", 7);
  EXPECT_TRUE(script_value_to_blk(map, &back, &types));
  EXPECT_EQ(blk_text(back), "name:t=\"Pilot\"\r\ncount:i=3\r\nscale:r=0.5\r\non:b=yes\r\n");
}

TEST_F(BlkScriptValueTest, repeatedBlockNamesKeepTheLaterInTheMapAndMergeTheirTypes)
{
  const auto data = parseBlk("a{\r\n  x:i=1\r\n}\r\nb{\r\n  z:b=no\r\n}\r\na{\r\n  y:t=\"two\"\r\n}\r\n");
  ScriptValue map;
  DataBlock types;
  blk_to_script_value(data.get(), map, types);

  ScriptValue second = ScriptValue::makeMap();
  second.set("y", sym("two"));
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.entries()[0].first, "a"); // replaced where it first stood
  EXPECT_EQ(*map.get("a"), second);
  EXPECT_EQ(blk_text(types), "a{\r\n  x:i=2\r\n  y:i=1\r\n}\r\n\r\nb{\r\n  z:i=9\r\n}\r\n");

  // A null or empty block gives an empty map, and types are still emptied.
  DataBlock empty;
  blk_to_script_value(&empty, map, types);
  EXPECT_EQ(map, ScriptValue::makeMap());
  EXPECT_EQ(types.blockCount(), 0);
  blk_to_script_value(nullptr, map, types);
  EXPECT_EQ(map, ScriptValue::makeMap());
}

TEST_F(BlkScriptValueTest, elementsWithoutTypesAreSkippedAndTheRestConverted)
{
  const auto types = parseBlk("kept:i=2\r\nsub{\r\n  inner:i=1\r\n}\r\n");
  ScriptValue map = ScriptValue::makeMap();
  map.set("kept", int32_t(5));
  map.set("unknown", int32_t(6));
  ScriptValue sub = ScriptValue::makeMap();
  sub.set("inner", sym("text"));
  map.set("sub", sub);
  map.set("untypedBlock", sub);

  EngineLogCapture log;
  DataBlock target;
  EXPECT_FALSE(script_value_to_blk(map, &target, types.get())) << "not every element was taken";
  EXPECT_EQ(blk_text(target),
            "kept:i=5\r\n\r\nsub{\r\n  inner:t=\"text\"\r\n}\r\n\r\nuntypedBlock{\r\n}\r\n");
  EXPECT_TRUE(
      log.contains("Warning: missing type for param `unknown`, skipping it's conversion from json to blk"));
  EXPECT_TRUE(log.contains(
      "Warning: missing type for block `untypedBlock`, skipping it's conversion from json to blk"));
  EXPECT_FALSE(log.contains("no types information"));
}

TEST_F(BlkScriptValueTest, withoutTypesEveryScalarIsAnInt)
{
  ScriptValue map = ScriptValue::makeMap();
  map.set("n", int32_t(4));
  map.set("whole", 8.0);
  map.set("text", sym("12"));
  map.set("flag", true);
  ScriptValue sub = ScriptValue::makeMap();
  sub.set("deep", int32_t(-1));
  map.set("sub", sub);

  EngineLogCapture log;
  DataBlock target;
  // A text is no integer: it is left out, not stored as 0.
  EXPECT_FALSE(script_value_to_blk(map, &target, nullptr));
  EXPECT_EQ(blk_text(target), "n:i=4\r\nwhole:i=8\r\nflag:i=1\r\n\r\nsub{\r\n  deep:i=-1\r\n}\r\n");
  EXPECT_TRUE(log.contains("Warning: a string value cannot be stored in the TYPE_INT parameter `text`"));
  EXPECT_TRUE(log.contains(
      "Warning: no types information for converting json to blk. All values will be considered integers"));
}

TEST_F(BlkScriptValueTest, eachTypeTakesThePagesValuesAsItsRuleSays)
{
  const ScriptValue refusedKinds[] = {ScriptValue::null(), ScriptValue::makeMap(), ScriptValue::makeArray()};
  struct Case
  {
    int type;
    ScriptValue value;
    const char *stored; // the parameter "v" as BLK text, or null when nothing may be stored
  } cases[] = {
      {1, sym("Русский"), "v:t=\"Русский\"\r\n"},
      {1, ScriptValue(int32_t(42)), "v:t=\"42\"\r\n"},
      {1, ScriptValue(2.5), "v:t=\"2.5\"\r\n"},
      {1, ScriptValue(true), "v:t=\"true\"\r\n"},
      // No text the page gave: not "undefined", nor a text cut at a zero byte.
      {1, ScriptValue(), nullptr},
      {1, str(std::string("a\0b", 3)), nullptr},
      {2, ScriptValue(int32_t(-3)), "v:i=-3\r\n"},
      {2, ScriptValue(2.0), "v:i=2\r\n"}, // the page's 2 may arrive as a float
      {2, ScriptValue(true), "v:i=1\r\n"},
      // Not stored as 0: no whole number in range.
      {2, ScriptValue(2.5), nullptr},
      {2, ScriptValue(4294967296.0), nullptr},
      {2, sym("7"), nullptr},
      {3, ScriptValue(int32_t(2)), "v:r=2\r\n"}, // and a real's 2 as an int
      {3, ScriptValue(0.25), "v:r=0.25\r\n"},
      {3, sym("0.5"), nullptr},
      {3, ScriptValue(std::nan("")), nullptr},
      {3, ScriptValue(1e39), nullptr},
      {9, ScriptValue(), "v:b=no\r\n"},
      {9, ScriptValue(int32_t(5)), "v:b=yes\r\n"},
      {9, ScriptValue(int32_t(0)), "v:b=no\r\n"},
      {9, ScriptValue(true), "v:b=yes\r\n"},
      {9, ScriptValue(1.0), "v:b=yes\r\n"},
      {9, ScriptValue(0.5), nullptr},
      {9, sym("yes"), nullptr},
      {0, ScriptValue(int32_t(1)), nullptr},
      {4, ScriptValue(int32_t(1)), nullptr},
      {12, ScriptValue(int32_t(1)), nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE("type " + std::to_string(c.type) + " value " + c.value.toString());
    DataBlock target;
    EngineLogCapture log;
    EXPECT_EQ(set_blk_param_by_type(&target, "v", c.type, c.value), c.stored != nullptr);
    EXPECT_EQ(blk_text(target), c.stored ? c.stored : "");
    const bool carried = c.type == 1 || c.type == 2 || c.type == 3 || c.type == 9;
    EXPECT_EQ(log.contains("Warning, tried to set datablock value of unknown type " + std::to_string(c.type)),
              !carried);
    EXPECT_EQ(log.contains("cannot be stored in the " + std::string(DataBlock::typeName(c.type)) +
                           " parameter `v`"),
              carried && !c.stored)
        << log.text();
  }
  // Maps, arrays and null are no value of any carried type.
  for (const int type : {1, 2, 3, 9})
    for (const ScriptValue &value : refusedKinds)
    {
      DataBlock target;
      EXPECT_FALSE(set_blk_param_by_type(&target, "v", type, value)) << type << " " << value.toString();
      EXPECT_EQ(blk_text(target), "");
    }
}

// Names a BLK file would not read back as themselves never reach the target; the rest still do.
TEST_F(BlkScriptValueTest, namesTheFileCannotHoldAreLeftOut)
{
  const std::string huge(10 * 1024 * 1024, 'k');
  const std::string names[] = {"@include", "@override:kept", "a\nb", "tab\there", std::string("z\0y", 3), huge};
  for (const std::string &name : names)
  {
    SCOPED_TRACE(name.substr(0, 20));
    ScriptValue map = ScriptValue::makeMap();
    map.set("kept", int32_t(1));
    map.set(name, sym("/etc/passwd"));
    ScriptValue sub = ScriptValue::makeMap();
    sub.set("x", int32_t(2));
    ScriptValue asBlock = ScriptValue::makeMap();
    asBlock.set(name, sub);
    // Types that would take them: only the name stands in the way.
    DataBlock types;
    types.setInt("kept", DataBlock::TYPE_INT);
    types.setInt(name.c_str(), DataBlock::TYPE_STRING);
    types.addNewBlock(name.c_str())->setInt("x", DataBlock::TYPE_INT);
    for (const ScriptValue *m : {&map, &asBlock})
    {
      EngineLogCapture log;
      DataBlock target;
      EXPECT_FALSE(script_value_to_blk(*m, &target, &types));
      EXPECT_EQ(blk_text(target), m == &map ? "kept:i=1\r\n" : "");
      EXPECT_TRUE(log.contains("cannot be stored in a BLK file")) << log.text().substr(0, 500);
      EXPECT_LT(log.text().size(), 2000u) << "a refused name is not logged whole";
    }
  }
}

TEST_F(BlkScriptValueTest, aSetReplacesTheFirstParameterOfTheNameWhateverItsType)
{
  const auto target = parseBlk("v:t=\"old\"\r\nother:i=1\r\nv:t=\"second\"\r\n");
  EXPECT_TRUE(set_blk_param_by_type(target.get(), "v", 2, ScriptValue(int32_t(9))));
  EXPECT_EQ(blk_text(*target), "v:i=9\r\nother:i=1\r\n");

  EXPECT_FALSE(set_blk_param_by_type(nullptr, "v", 2, ScriptValue(int32_t(1))));
  EXPECT_FALSE(set_blk_param_by_type(target.get(), nullptr, 2, ScriptValue(int32_t(1))));
  EXPECT_FALSE(set_blk_param_by_type(target.get(), "", 2, ScriptValue(int32_t(1))));
}
