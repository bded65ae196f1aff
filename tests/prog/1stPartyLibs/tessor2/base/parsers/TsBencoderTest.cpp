/*
 * Checks the bencode writer, which takes the tree in its result and appends text to a string or
 * writes it to a file. Trees are built by hand or read with the encoder's own parse, and the
 * output is compared byte for byte. Failure cases also capture the library log, since an
 * unwritable value must both return false and leave one message.
 */
#include "tessor2/base/TsBencoder.h"

#include "parserTestUtil.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
// Returns the text even when encoding fails, so callers can check how far the writer got. The
// verdict is stored only if ok is given.
std::string encoded(const TsParserVal &v, bool *ok = nullptr)
{
  TsBencoder enc;
  enc.result = v;
  std::string out;
  bool r = enc.encode(out);
  if (ok) *ok = r;
  return out;
}

std::string readFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
} // namespace

TEST(TsBencoderTest, writesCanonicalForms)
{
  TsParserVal d;
  // Inserted as b, then a: the output order comes from the sorted dictionary, not from the order
  // of insertion.
  d.dictMember("b").setInt(1);
  d.dictMember("a").setString("x");
  EXPECT_EQ(encoded(d), "d1:a1:x1:bi1ee");

  TsParserVal i;
  i.setInt(-5);
  EXPECT_EQ(encoded(i), "i-5e");
  i.setInt(INT64_MIN);
  EXPECT_EQ(encoded(i), "i-9223372036854775808e");

  TsParserVal a;
  a.setArray({});
  EXPECT_EQ(encoded(a), "le");

  TsParserVal s;
  // The length is passed explicitly because the bytes start with a NUL, which would end a C string
  // at once.
  s.setStringData("\0\xff", 2);
  EXPECT_EQ(encoded(s), std::string("2:\0\xff", 4));

  TsParserVal nested;
  TsParserVal::Array items(2);
  items[0].setString("");
  items[1].dictMember("\xff").setArray({});
  nested.dictMember("k").setArray(items);
  EXPECT_EQ(encoded(nested), "d1:kl0:d1:\xfflee"
                             "ee");
}

TEST(TsBencoderTest, booleansWrittenByValue)
{
  TsParserVal d;
  // getInt answers 0 for a boolean, so a writer that relied on it would emit i0e for true as well.
  d.dictMember("t").setBool(true);
  d.dictMember("f").setBool(false);
  EXPECT_EQ(encoded(d), "d1:fi0e1:ti1ee");
}

TEST(TsBencoderTest, readThenWriteGivesCanonicalForm)
{
  const std::pair<const char *, const char *> cases[] = {
      {"d1:b1:x1:a1:ye", "d1:a1:y1:b1:xe"},
      {"d1:a1:x1:a1:ye", "d1:a1:ye"},
      {"li007ei-0e05:helloe", "li7ei0e5:helloe"},
      {"d0:dee", "d0:dee"},
  };
  for (auto [in, out] : cases)
  {
    SCOPED_TRACE(in);
    // The encoder reads into the same result that it writes from, so nothing has to be copied
    // between the two steps.
    TsBencoder enc;
    ASSERT_TRUE(enc.parse(std::string_view(in)));
    std::string text;
    ASSERT_TRUE(enc.encode(text));
    EXPECT_EQ(text, out);
  }
}

TEST(TsBencoderTest, unwritableValuesLogAndFail)
{
  TsParserVal withFloat;
  withFloat.dictMember("a").setInt(1);
  withFloat.dictMember("b").setFloat(1.5f);
  withFloat.dictMember("c").setInt(2);

  TsParserVal withNull;
  withNull.dictMember("a").setInt(1);
  withNull.member("b"); // inserted null member

  TsParserVal nullRoot;

  struct Case
  {
    const char *name;
    const TsParserVal *tree;
    // Text written before the refusal. The key goes out ahead of its value, so "1:b" is present,
    // while member c and the closing e never follow.
    const char *partial;
  } cases[] = {
      {"float member", &withFloat, "d1:ai1e1:b"},
      {"null member", &withNull, "d1:ai1e1:b"},
      {"null root", &nullRoot, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TsLogCapture log;
    bool ok = true;
    EXPECT_EQ(encoded(*c.tree, &ok), c.partial);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.calls(), std::vector<std::string>{"Value type incompatible with bencode"});
  }
}

TEST(TsBencoderTest, encodeToFileWritesOnlyWhenEncodingSucceeds)
{
  TestTempDir dir;
  const std::string path = dir / "out.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out << "old";
  }
  TsBencoder enc;
  enc.result.dictMember("bad").setFloat(1);
  {
    TsLogCapture log;
    EXPECT_FALSE(enc.encodeToFile(path));
  }
  // The old content survives because the tree is encoded in full before the file is opened for
  // writing.
  EXPECT_EQ(readFile(path), "old");

  // Without the reset the float member would still be in the tree and the next call would fail
  // too.
  enc.result.reset();
  enc.result.dictMember("folder").setString("/g");
  EXPECT_TRUE(enc.encodeToFile(path));
  EXPECT_EQ(readFile(path), "d6:folder2:/ge");

  TsLogCapture log;
  EXPECT_FALSE(enc.encodeToFile(dir / "no_such_dir/x.bin"));
  ASSERT_EQ(log.calls().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the path and the rest of the message open.
  EXPECT_EQ(log.calls()[0].rfind("Couldn't open file ", 0), 0u);
}
