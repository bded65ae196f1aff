/*
 * Fixes the rules of the value holder on which the readers and writers build: what each kind
 * answers to each getter, and when copies of a holder share their content. Copying shares the
 * dictionary, array or byte string behind a holder. A later write is then either seen by all the
 * copies or detaches the one written to, depending on the method. Other tests cover the null
 * holder handed out for missing members, release of shared content on several threads, and what
 * reusing a reader does to results kept from it.
 */
#include "tessor2/base/TsBencode.h"
#include "tessor2/base/TsJson.h"
#include "tessor2/base/TsParserVal.h"

#include "parserTestUtil.h"

#include <gtest/gtest.h>

#include <thread>

TEST(TsParserValTest, nullHolderAnswersAsNullValue)
{
  TsParserVal v;
  EXPECT_TRUE(v.isNull());
  // Getters on a null holder give zero or empty answers, so callers can read through a missing
  // member without testing it first.
  EXPECT_FALSE(v.isInt() || v.isFloat() || v.isBool() || v.isString() || v.isDict() || v.isList());
  EXPECT_EQ(v.getInt(), 0);
  EXPECT_EQ(v.getFloat(), 0.0);
  EXPECT_EQ(v.toString(), "");
  EXPECT_TRUE(v.getBytes().empty());
  EXPECT_TRUE(v.getDict().empty());
  EXPECT_TRUE(v.getArray().empty());
  EXPECT_TRUE(v.member("x").isNull());
  EXPECT_TRUE(v.findMember("x").isNull());
  EXPECT_FALSE(v.hasMember("x"));
}

TEST(TsParserValTest, readingsOfEachKind)
{
  struct Case
  {
    const char *name;
    TsParserVal v;
    int64_t asInt;
    double asFloat;
    std::string asText;
  };
  // Takes any callable that fills a value, so each row of the table can build its own holder in
  // place.
  auto make = [](auto setter)
  {
    TsParserVal v;
    setter(v);
    return v;
  };
  // Floats turn into integers by dropping the fraction, so -2.9 reads -2, and print with six
  // significant digits, so 1234567 becomes 1.23457e+06. Strings are read as far as they look like
  // a number: "2.5e3" gives 2 as an integer, which stops at the dot, but 2500 as a float. The
  // expected 2.9f must keep its suffix, since the holder stores a float and the double 2.9 is a
  // different number.
  Case cases[] = {
      {"int", make([](TsParserVal &v) { v.setInt(-42); }), -42, -42.0, "-42"},
      {"float 2.9", make([](TsParserVal &v) { v.setFloat(2.9f); }), 2, 2.9f, "2.9"},
      {"float -2.9", make([](TsParserVal &v) { v.setFloat(-2.9f); }), -2, -2.9f, "-2.9"},
      {"float %g", make([](TsParserVal &v) { v.setFloat(1234567.f); }), 1234567, 1234567.f, "1.23457e+06"},
      {"bool true", make([](TsParserVal &v) { v.setBool(true); }), 0, 0, ""},
      {"bool false", make([](TsParserVal &v) { v.setBool(false); }), 0, 0, ""},
      {"string 12abc", make([](TsParserVal &v) { v.setString("12abc"); }), 12, 12, "12abc"},
      {"string abc", make([](TsParserVal &v) { v.setString("abc"); }), 0, 0, "abc"},
      {"string blanks sign", make([](TsParserVal &v) { v.setString("  -7.5x"); }), -7, -7.5, "  -7.5x"},
      {"string empty", make([](TsParserVal &v) { v.setString(""); }), 0, 0, ""},
      {"string huge", make([](TsParserVal &v) { v.setString("99999999999999999999"); }), INT64_MAX, 1e20,
       "99999999999999999999"},
      {"string exponent", make([](TsParserVal &v) { v.setString("2.5e3"); }), 2, 2500, "2.5e3"},
      {"dict", make([](TsParserVal &v) { v.dictMember("a").setInt(1); }), 0, 0, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.v.getInt(), c.asInt);
    EXPECT_DOUBLE_EQ(c.v.getFloat(), c.asFloat);
    EXPECT_EQ(c.v.toString(), c.asText);
  }
}

TEST(TsParserValTest, booleanIsAnIntegerKindReadingZero)
{
  TsParserVal v;
  v.setBool(true);
  // Both answers are true for a boolean, so code that tells the kinds apart must ask isBool before
  // isInt, as describe does.
  EXPECT_TRUE(v.isInt());
  EXPECT_TRUE(v.isBool());
  EXPECT_TRUE(v.getBool());
  EXPECT_EQ(v.getInt(), 0);

  // setInt on a boolean replaces it by an integer proper.
  v.setInt(5);
  EXPECT_FALSE(v.isBool());
  EXPECT_EQ(v.getInt(), 5);

  // assign from a boolean into an integer holder gives a boolean.
  TsParserVal b, target;
  b.setBool(true);
  target.setInt(7);
  target.assign(b);
  EXPECT_TRUE(target.isBool());
  EXPECT_TRUE(target.getBool());
}

TEST(TsParserValTest, copiesShareDictionaryUntilSetDict)
{
  TsParserVal orig;
  orig.dictMember("a").setInt(1);
  // One copy is made by construction and one by assign, and both must share the dictionary with
  // orig.
  TsParserVal one = orig, two;
  two.assign(orig);

  // The new member goes into the shared dictionary, so the other two holders see it as well.
  one.member("b").setString("x");
  EXPECT_EQ(two.findMember("b").toString(), "x");
  EXPECT_EQ(orig.getDict().size(), 2u);

  TsParserVal::Dict fresh;
  fresh["z"].setInt(9);
  // setDict gives this holder a dictionary of its own instead of overwriting the shared one, so z
  // stays invisible to two.
  one.setDict(fresh);
  EXPECT_TRUE(one.hasMember("z"));
  EXPECT_FALSE(one.hasMember("a"));
  EXPECT_TRUE(two.hasMember("a"));
  EXPECT_TRUE(two.hasMember("b"));
  EXPECT_FALSE(two.hasMember("z"));
}

TEST(TsParserValTest, copiesShareByteStringAndSeeSetString)
{
  TsParserVal first;
  first.setString("old");
  TsParserVal second(first);
  // Unlike setDict and setArray, setString writes into the shared byte string, so the copy changes
  // too.
  first.setString("new");
  EXPECT_EQ(second.toString(), "new");
  first.setStringData("a\0b", 3);
  EXPECT_EQ(second.getBytes(), std::string("a\0b", 3));
}

TEST(TsParserValTest, copiesShareArrayUntilSetArray)
{
  TsParserVal::Array items(2);
  items[0].setInt(1);
  items[1].setString("s");
  TsParserVal a;
  a.setArray(items);
  TsParserVal b = a;
  // Equal addresses prove that the array is shared, where equal content would also fit a copy.
  EXPECT_EQ(&a.getArray(), &b.getArray());
  a.setArray(TsParserVal::Array(1));
  EXPECT_EQ(a.getArray().size(), 1u);
  ASSERT_EQ(b.getArray().size(), 2u);
  EXPECT_EQ(b.getArray()[1].toString(), "s");
}

TEST(TsParserValTest, memberInsertsButFindMemberDoesNot)
{
  TsParserVal d;
  d.dictMember("a").setInt(1);
  EXPECT_TRUE(d.findMember("x").isNull());
  EXPECT_FALSE(d.hasMember("x"));
  // Looking up through member adds a null entry for a missing key, so merely reading with it
  // changes the dictionary and what gets encoded from it.
  TsParserVal &x = d.member("x");
  EXPECT_TRUE(x.isNull());
  EXPECT_TRUE(d.hasMember("x"));
  EXPECT_EQ(d.getDict().size(), 2u);
}

TEST(TsParserValTest, dictMemberReplacesNonDictionary)
{
  TsParserVal v;
  v.setString("text");
  // dictMember turns the holder into a dictionary and drops the text, whereas member on a
  // non-dictionary leaves the holder as it is.
  v.dictMember("k").setInt(3);
  EXPECT_TRUE(v.isDict());
  EXPECT_EQ(v.findMember("k").getInt(), 3);
}

TEST(TsParserValTest, keysOrderedByUnsignedBytesPrefixFirst)
{
  TsParserVal d;
  // As a signed char, \xff would be -1 and sort first; as an unsigned byte it is 255 and comes
  // last. Bencode needs its keys in this raw byte order.
  for (const char *k : {"\xff", "b", "ab", "a", "", "a\x01", "\x7f"}) d.dictMember(k).setInt(1);
  std::vector<std::string> keys;
  for (const auto &kv : d.getDict()) keys.push_back(kv.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "a", "a\x01", "ab", "b", "\x7f", "\xff"}));
}

// A write through the holder handed out for a missing member of a non-dictionary must not change what
// every later lookup (on any thread) reads.
TEST(TsParserValTest, sharedNullHolderIgnoresWrites)
{
  TsParserVal num;
  num.setInt(1);
  TsParserVal &shared = num.member("x");
  shared.setString("poison");
  shared.dictMember("y").setInt(2);
  shared.setArray(TsParserVal::Array(3));
  TsParserVal other;
  other.setInt(5);
  // Copy assignment and assign are separate ways to write, so both have to be ignored as the
  // setters above are.
  shared = other;
  shared.assign(other);

  TsParserVal empty;
  EXPECT_TRUE(num.member("x").isNull());
  EXPECT_TRUE(empty.member("z").isNull());
  EXPECT_TRUE(empty.findMember("z").isNull());
  TsParserVal d;
  d.dictMember("a");
  EXPECT_TRUE(d.findMember("missing").isNull());
  // A second thread looks too, in case the null holder is kept per thread or shared between them.
  std::thread(
      []
      {
        TsParserVal t;
        EXPECT_TRUE(t.member("x").isNull());
      })
      .join();
}

TEST(TsParserValTest, getDictConstAnswersDictionaryForDictionary)
{
  TsParserVal d;
  d.dictMember("a").setInt(1);
  EXPECT_EQ(d.getDictConst().size(), 1u);
  EXPECT_EQ(&d.getDictConst(), &d.getDict());
  EXPECT_EQ(&d.getArrayConst(), &d.getArray());
}

TEST(TsParserValTest, assignFromNullEmptiesAndKindsSwitch)
{
  TsParserVal v, none;
  v.setString("s");
  v.assign(none);
  EXPECT_TRUE(v.isNull());

  TsParserVal f;
  f.setFloat(1.5f);
  v.setInt(3);
  v.assign(f);
  EXPECT_TRUE(v.isFloat());
  EXPECT_FLOAT_EQ(float(v.getFloat()), 1.5f);
}

TEST(TsParserValTest, valueAssignFromAcceptsOnlyItsKind)
{
  TsParserVal i, b, s;
  i.setInt(1);
  b.setBool(true);
  s.setString("x");
  // value() gives read access only, so the cast is needed to call assignFrom directly.
  TsParserVal::Value &iv = const_cast<TsParserVal::Value &>(i.value());
  EXPECT_FALSE(iv.assignFrom(&b.value())); // a boolean is not an integer proper
  EXPECT_FALSE(iv.assignFrom(&s.value()));
  EXPECT_FALSE(iv.assignFrom(nullptr));
  // A refused assignment must leave the old value in place.
  EXPECT_EQ(i.getInt(), 1);
}

// Containers shared between trees may be released on different threads.
TEST(TsParserValTest, sharedContainersReleasedOnManyThreads)
{
  TsParserVal root;
  for (int i = 0; i < 100; ++i) root.dictMember("k" + std::to_string(i)).setString("v");
  // Each closure copies root on this thread while it is being built, so all eight hold their own
  // reference before root is reset below.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back(
        [copy = root]() mutable
        {
          for (int i = 0; i < 1000; ++i)
          {
            // Takes and drops one more reference to the shared dictionary, 8000 times over all the
            // threads. A count that isn't atomic could free it early or never.
            TsParserVal c = copy;
            c.reset();
          }
        });
  root.reset();
  for (auto &t : threads) t.join();
}

TEST(TsParserValTest, reusedParserWritesIntoSharedByteString)
{
  TsBencode reader;
  ASSERT_TRUE(reader.parse(std::string_view("5:first")));
  // Shares the byte string with the reader, and parsing another string writes into that same
  // buffer. A result kept across parses can therefore change under its owner.
  TsParserVal kept = reader.result;
  ASSERT_TRUE(reader.parse(std::string_view("6:second")));
  EXPECT_EQ(kept.toString(), "second");
}

TEST(TsParserValTest, failedParseKeepsEarlierResult)
{
  TsJson json;
  ASSERT_TRUE(json.parse(std::string_view("{\"a\":1}")));
  // Only the closing brace is missing, so a was already read as 2; the result must still show 1.
  EXPECT_FALSE(json.parse(std::string_view("{\"a\":2")));
  EXPECT_EQ(describe(json.result), "d{61:i1}");
}
