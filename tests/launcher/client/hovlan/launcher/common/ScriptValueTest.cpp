// Script values: kinds and their data, ordered maps, deep copies, and the page script's text forms.
#include "hovlan/launcher/common/scriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ScriptValueTest, eachKindGivesOnlyItsOwnData)
{
  const ScriptValue values[] = {ScriptValue(),
                                ScriptValue::null(),
                                ScriptValue(true),
                                ScriptValue(int32_t(-7)),
                                ScriptValue(2.5),
                                ScriptValue::string("x", true),
                                ScriptValue::makeMap(),
                                ScriptValue::makeArray(),
                                ScriptValue::function({3, 1})};
  for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(int(values[i].type()), int(i));
  // A bool gives its value as int data, true as 1, although it is a kind of its own.
  EXPECT_EQ(values[2].intData(), 1);
  EXPECT_EQ(values[3].intData(), -7);
  // The two number kinds do not convert into each other: 2.5 gives no int data, and -7 below gives
  // no float data.
  EXPECT_FALSE(values[4].intData());
  EXPECT_EQ(values[4].floatData(), 2.5);
  EXPECT_FALSE(values[3].floatData());
  EXPECT_TRUE(values[5].isSymbol());
  EXPECT_FALSE(ScriptValue::string("x").isSymbol());
  // The symbol flag counts in comparison: the same text with and without it makes two different
  // values.
  EXPECT_NE(values[5], ScriptValue::string("x"));
  EXPECT_EQ(*values[5].stringData(), "x");
  EXPECT_EQ(values[3].stringData(), nullptr);
  EXPECT_EQ(values[8].functionRef()->id, 3u);
  EXPECT_EQ(values[6].intData(), std::nullopt);
}

TEST(ScriptValueTest, mapsKeepOrderAndReplaceInPlace)
{
  ScriptValue m = ScriptValue::makeMap();
  m.set("b", int32_t(1));
  m.set("a", int32_t(2));
  // The key is already there, so its value changes in its place: the size stays 2 and "b" stays
  // ahead of "a".
  m.set("b", ScriptValue::string("again"));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.entries()[0].first, "b");
  EXPECT_EQ(*m.entries()[0].second.stringData(), "again");
  EXPECT_EQ(m.get("a")->intData(), 2);
  EXPECT_EQ(m.get("c"), nullptr);

  // A copy is deep: changing it leaves the original alone.
  ScriptValue inner = ScriptValue::makeArray();
  inner.push(int32_t(1));
  m.set("list", inner);
  ScriptValue copy = m;
  // get() points into the map itself, so the push changes the copy's list where it lies.
  copy.get("list")->push(int32_t(2));
  EXPECT_EQ(m.get("list")->size(), 1u);
  EXPECT_EQ(copy.get("list")->size(), 2u);

  // A scalar asked for a key is not a map; set() makes it one.
  ScriptValue s(int32_t(5));
  EXPECT_EQ(s.get("x"), nullptr);
  s.set("x", true);
  EXPECT_TRUE(s.isMap());
}

TEST(ScriptValueTest, textFormsAreThoseOfThePageScript)
{
  ScriptValue arr = ScriptValue::makeArray();
  // The array's text joins its items with commas and writes undefined and null as nothing: 1, two
  // empty items and x give "1,,,x".
  arr.push(int32_t(1));
  arr.push(ScriptValue());
  arr.push(ScriptValue::null());
  arr.push(ScriptValue::string("x"));
  // Numbers turn to exponent form from 1e21 up and below 1e-6, so 123456789012345680000 and
  // 0.000001 stay plain while 1.5e-7 does not. Negative zero loses its sign. The lowest int is
  // written as a subtraction because 2147483648 does not fit an int.
  const std::pair<ScriptValue, const char *> cases[] = {
      {ScriptValue(), "undefined"},
      {ScriptValue::null(), "null"},
      {ScriptValue(false), "false"},
      {ScriptValue(int32_t(-2147483647 - 1)), "-2147483648"},
      {ScriptValue(0.1), "0.1"},
      {ScriptValue(-0.0), "0"},
      {ScriptValue(2147483648.0), "2147483648"},
      {ScriptValue(1e21), "1e+21"},
      {ScriptValue(123456789012345680000.0), "123456789012345680000"},
      {ScriptValue(1.5e-7), "1.5e-7"},
      {ScriptValue(0.000001), "0.000001"},
      {ScriptValue(-1.25e30), "-1.25e+30"},
      {ScriptValue(std::nan("")), "NaN"},
      {ScriptValue(-std::numeric_limits<double>::infinity()), "-Infinity"},
      {ScriptValue::string("Привет"), "Привет"},
      {ScriptValue::makeMap(), "[object Object]"},
      {arr, "1,,,x"},
  };
  for (const auto &[value, text] : cases) EXPECT_EQ(value.toString(), text);
}
