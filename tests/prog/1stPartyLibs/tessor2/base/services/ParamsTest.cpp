/*
 * Checks how a list of arguments becomes keys with sets of values, and how the typed getters read
 * those sets back. An argument with a leading dash names a key, the one after it becomes its
 * value, and a key followed by no value gets "1". The cases feed literal arguments through one
 * small helper and then query the same object. Cases that expect a rejected argument start the log
 * capture before parsing, so that the logged line is caught.
 */
#include "tessor2/base/TsParams.h"

#include "support/tsLogCapture.h"

#include <gtest/gtest.h>

namespace
{
using Set = TsParams::ValueSet;

// The default first index of 0 suits lists without a program name; lists that begin with one pass
// 1.
bool parse(TsParams &p, std::vector<const char *> args, int first = 0)
{
  return p.parse(args.data(), int(args.size()), first);
}
} // namespace

TEST(ParamsTest, keysCollectValuesAndFlagsGetOne)
{
  TsParams p;
  ASSERT_TRUE(parse(p, {"prog", "-a", "1", "-b", "-c", "2", "-c", "3", "--x", "v", "-flag"}, 1));
  EXPECT_EQ(p.getAll("a"), Set{"1"});
  EXPECT_EQ(p.getAll("b"), Set{"1"});
  EXPECT_EQ(p.getAll("c"), (Set{"2", "3"}));
  // Only one dash is stripped, so --x is stored under "-x".
  EXPECT_EQ(p.getAll("-x"), Set{"v"});
  EXPECT_EQ(p.getAll("flag"), Set{"1"});
  EXPECT_EQ(p.getStr("c"), "2");
  EXPECT_TRUE(p.getAll("prog").empty()) << "arguments before the first index are skipped";
}

TEST(ParamsTest, absolutePathsAreValuesNotKeys)
{
  TsParams p;
  ASSERT_TRUE(parse(p, {"-folder", "/home/u/games/x", "-log", "/tmp/a.log", "-log", "/", "-flag"}));
  EXPECT_EQ(p.getAll("folder"), Set{"/home/u/games/x"});
  EXPECT_EQ(p.getAll("log"), (Set{"/", "/tmp/a.log"}));
  EXPECT_EQ(p.getAll("flag"), Set{"1"});
  EXPECT_TRUE(p.getAll("home/u/games/x").empty());

  TsParams stray;
  TsLogCapture log;
  EXPECT_FALSE(parse(stray, {"/opt/game"})) << "a path with no key before it is a stray value";
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Unexpected parameter /opt/game"});
}

TEST(ParamsTest, valuesAreOrderedByBytesAndKeptOnce)
{
  TsParams p;
  ASSERT_TRUE(parse(p, {"-k", "b", "-k", "B", "-k", "a", "-k", "b"}));
  // Upper case sorts first by byte value (B is 0x42, a is 0x61), so getStr gives "B" although "b"
  // was given first.
  EXPECT_EQ(p.getAll("k"), (Set{"B", "a", "b"}));
  EXPECT_EQ(p.getStr("k"), "B");
}

// The value set keeps a repeated value once; the count tells how often the key came, so a reader can
// refuse a key that takes one value.
TEST(ParamsTest, countTellsHowOftenAKeyWasGiven)
{
  TsParams p;
  ASSERT_TRUE(parse(p, {"-k", "b", "-k", "b", "-f", "-f", "-f", "1", "--k", "x", "-one", "v"}));
  EXPECT_EQ(p.getAll("k"), Set{"b"});
  EXPECT_EQ(p.count("k"), 2u);
  EXPECT_EQ(p.count("f"), 3u);
  EXPECT_EQ(p.count("-k"), 1u);
  EXPECT_EQ(p.count("one"), 1u);
  EXPECT_EQ(p.count("missing"), 0u);
  p.add("made");
  EXPECT_EQ(p.count("made"), 0u) << "a set created by add() was never given";
}

TEST(ParamsTest, valueWithoutKeyIsRejectedAndKeepsWhatCameBefore)
{
  TsParams p;
  TsLogCapture log;
  // The 1 already went to -a, which leaves x without a key. Parsing stops there, so -b is never
  // stored.
  EXPECT_FALSE(parse(p, {"-a", "1", "x", "-b", "2"}));
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Unexpected parameter x"});
  EXPECT_EQ(p.getStr("a"), "1");
  EXPECT_TRUE(p.getAll("b").empty());
}

TEST(ParamsTest, loneDashNamesNoKey)
{
  TsParams p;
  TsLogCapture log;
  // The lone dash ends -a without a value, giving it "1", and opens no key that could take v.
  EXPECT_FALSE(parse(p, {"-a", "-", "v"}));
  EXPECT_EQ(p.getAll("a"), Set{"1"});
  EXPECT_TRUE(log.contains("Unexpected parameter v"));
}

TEST(ParamsTest, gettersFallBackToDefaults)
{
  TsParams p;
  ASSERT_TRUE(
      parse(p, {"-n", "  -42xyz", "-big", "99999999999", "-empty", "", "-word", "abc", "-s", "text"}));
  // The leading blanks make this a value despite its minus sign; reading skips them and stops at
  // the x.
  EXPECT_EQ(p.getInt("n"), -42);
  // A number too large for an int is held at the maximum instead of wrapping.
  EXPECT_EQ(p.getInt("big"), 2147483647);
  EXPECT_EQ(p.getInt("word"), 0);
  EXPECT_EQ(p.getInt("missing"), 0);
  EXPECT_EQ(p.getIntDef("missing", 7), 7);
  EXPECT_EQ(p.getIntDef("empty", 7), 7);
  EXPECT_EQ(p.getIntDef("n", 7), -42);
  EXPECT_EQ(p.getStr("missing"), "");
  EXPECT_EQ(p.getStrDef("missing", "def"), "def");
  EXPECT_EQ(p.getStrDef("s", "def"), "text");
  // An empty value counts as present for strings, while getIntDef above treats it as missing and
  // gives 7.
  EXPECT_EQ(p.getStrDef("empty", "def"), "");
}

TEST(ParamsTest, boolAcceptsOneAndWordsInAnyCase)
{
  TsParams p;
  ASSERT_TRUE(
      parse(p, {"-a", "YES", "-b", "On", "-c", "true", "-d", "1", "-e", "2", "-f", "off", "-g", "", "-h"}));
  // The default decides only for a missing key or an empty value, which is why g appears with both
  // defaults. Any other unrecognised text, such as "2", is false even when the default is true.
  struct Case
  {
    const char *key;
    bool def, expected;
  } cases[] = {
      {"a", false, true},  {"b", false, true},      {"c", false, true}, {"d", false, true},
      {"h", false, true},  {"e", true, false},      {"f", true, false}, {"g", true, true},
      {"g", false, false}, {"missing", true, true},
  };
  for (const Case &c : cases) EXPECT_EQ(p.getBool(c.key, c.def), c.expected) << c.key;
}

TEST(ParamsTest, addCreatesAnEmptySetThatReadsAsMissing)
{
  TsParams p;
  p.add("k");
  EXPECT_TRUE(p.getAll("k").empty());
  EXPECT_EQ(p.getStr("k"), "");
  EXPECT_EQ(p.getIntDef("k", 5), 5);
  // A second add of the same key returns the stored set itself, so the insert is seen by getInt.
  p.add("k").insert("9");
  EXPECT_EQ(p.getInt("k"), 9);
}

TEST(ParamsTest, keyCountCountsKeysWithValues)
{
  TsParams none;
  ASSERT_TRUE(parse(none, {"prog"}, 1));
  EXPECT_EQ(none.keyCount(), 0u);

  TsParams p;
  ASSERT_TRUE(parse(p, {"prog", "-a", "", "-a", "x", "--b", "-c", "1"}, 1));
  // The three keys are a, -b and c.
  EXPECT_EQ(p.keyCount(), 3u); // an empty value is still a value; repeats count once
  p.add("unset");
  EXPECT_EQ(p.keyCount(), 3u);
}
