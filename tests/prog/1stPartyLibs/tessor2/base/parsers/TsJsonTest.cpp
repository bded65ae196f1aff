/*
 * Checks the JSON reader, which is far more tolerant than the JSON grammar, and pins down exactly
 * how tolerant. Most cases are rows of input, verdict and expected tree run by expectTable, with a
 * fresh reader for each row. The other tests keep one reader over several parses to see what a
 * blank input, a null or a failed parse does to the earlier result and to the depth count. Floats
 * are compared by their 32 bits, through the same describe text as the rest of the tree.
 */
#include "tessor2/base/TsJson.h"

#include "parserTestUtil.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Gets the expected text from describe itself, so tables can name a float by value instead of by
// its bits: f32(1.5f) is "f3fc00000".
std::string f32(float f)
{
  TsParserVal v;
  v.setFloat(f);
  return describe(v);
}

struct JsonCase
{
  std::string input;
  bool ok;
  // Compared for refused inputs too, where it must be "n" because the fresh reader holds nothing.
  std::string tree;
};

// Reads each input with a fresh reader and compares the answer and the tree.
template <size_t N> void expectTable(const JsonCase (&cases)[N])
{
  for (const JsonCase &c : cases)
  {
    SCOPED_TRACE(c.input);
    TsJson p;
    EXPECT_EQ(parseExact(p, c.input), c.ok);
    EXPECT_EQ(describe(p.result), c.tree);
  }
}
} // namespace

TEST(TsJsonTest, readsEdgeTable)
{
  const std::string ab = "d{61:i1,62:l[b1,n]}";
  // Commas and colons count as filler: they may be missing, doubled or trailing. At the root,
  // characters that can't start a value are skipped, so "garbage 7" reads 7, and input without a
  // value succeeds with null. A word that starts like a literal but goes wrong, such as "trux", is
  // a failure instead. Integers beyond 64 bits stop at the nearest limit rather than wrap as in
  // bencode. Escapes become UTF-8: U+00E9 turns into the bytes c3 a9.
  const JsonCase cases[] = {
      {"{\"a\":1,\"b\":[true,null]}", true, ab},
      {"{ \"a\" 1 \"b\" [true null] }", true, ab},
      {"{\"a\":1,\"b\":[true,null],,}", true, ab},
      {"{\"a\"::1,\"b\"\n:\t[true,null]}", true, ab},
      {"{a:1}", false, "n"},
      {"{\"a\":1,\"a\":2}", true, "d{61:i2}"},
      {"{}", true, "d{}"},
      {"{", false, "n"},
      {"{\"a\"", false, "n"},
      {"{\"a\":", false, "n"},
      {"{\"a\":1", false, "n"},
      {"{\"a\":1e5}", true, "d{61:" + f32(1e5f) + "}"},
      {"[1 2,,3,]", true, "l[i1,i2,i3]"},
      {"[,1]", true, "l[i1]"},
      {"[1e5]", true, "l[" + f32(1e5f) + "]"},
      {"[]", true, "l[]"},
      {"[ ]", true, "l[]"},
      {"[1,2", false, "n"},
      {"[", false, "n"},
      {"[\"x\" \"y\"]", true, "l[s78,s79]"},
      {"-12", true, "i-12"},
      {"1.5", true, f32(1.5f)},
      {"1.", true, f32(1.0f)},
      {"-0.25", true, f32(-0.25f)},
      {"1.2.3", true, f32(1.2f)},
      {"00012", true, "i12"},
      {"-", true, "i0"},
      {"99999999999999999999", true, "i9223372036854775807"},
      {"-99999999999999999999", true, "i-9223372036854775808"},
      {"9223372036854775807", true, "i9223372036854775807"},
      {"1-2", true, "i1"},
      {"true", true, "b1"},
      {"false", true, "b0"},
      {"null", true, "n"},
      {"tru", false, "n"},
      {"nul", false, "n"},
      {"fals", false, "n"},
      {"trux", false, "n"},
      {"  \t\r\n", true, "n"},
      {"xyz;)", true, "n"},
      {"garbage 7", true, "i7"},
      {"{\"a\":1} trailing [", true, "d{61:i1}"},
      {"\"\\u0041\"", true, "s41"},
      {"\"\\u00e9\"", true, "sc3a9"},
      {"\"\\u00E9\"", true, "sc3a9"},
      {"\"\\u07ff\\u0800\\uffff\"", true, "sdfbfe0a080efbfbf"},
      {"\"\\ud83d\\ude00\"", true, "sf09f9880"}, // a surrogate pair is one character
      {"\"\\u0010ffff\"", true, "s1066666666"},  // four digits; the rest is text
      {"\"d\\u00e9faut\"", true, "s64c3a966617574"},
      {"\"\\u004\"", false, "n"},
      {"\"\\u41\"", false, "n"},
      {"\"\\u004", false, "n"},
      {"\"a\\qb\"", true, "s6162"},
      {"\"\\\"\\'\\/\\\\\\b\\f\\n\\r\\t\\v\"", true, "s22272f5c080c0a0d090b"},
      {"\"raw\x01\xc3\xa9\"", true, "s72617701c3a9"},
      {"\"open", false, "n"},
      {"\"ends in \\", false, "n"},
      {"\"\"", true, "s"},
  };
  expectTable(cases);
}

TEST(TsJsonTest, unicodeEscapesTakeFourDigitsAndJoinSurrogates)
{
  // UTF-8 bytes of U+FFFD, the replacement character that stands in for a surrogate half without
  // its partner.
  const std::string fffd = "efbfbd";
  const JsonCase cases[] = {
      {"\"\\uD83D\\uDE00\"", true, "sf09f9880"},
      {"\"\\udbff\\udfff\"", true, "sf48fbfbf"}, // U+10FFFF
      {"\"\\ud800\\udc00\"", true, "sf0908080"}, // U+10000
      {"\"\\ud83d\"", true, "s" + fffd},
      {"\"\\ude00\"", true, "s" + fffd},
      {"\"\\ude00\\ud83d\"", true, "s" + fffd + fffd}, // halves in the wrong order
      {"\"\\ud83dx\"", true, "s" + fffd + "78"},
      {"\"\\ud83d\\u0041\"", true, "s" + fffd + "41"},              // the next escape reads normally
      {"\"\\ud83d\\ud83d\\ude00\"", true, "s" + fffd + "f09f9880"}, // second high half pairs
      {"\"\\ud83d\\n\"", true, "s" + fffd + "0a"},
      {"\"\\ud83d\\ude0\"", false, "n"}, // a cut low half is a cut escape
      {"\"\\ud83d", false, "n"},
      {"\"\\u0000\"", true, std::string("s00")},
      {"\"\\u12345\"", true, "se188b435"},
      {"\"\\u00g0\"", false, "n"},
  };
  expectTable(cases);
}

TEST(TsJsonTest, numbersTakeFractionAndExponent)
{
  // A fraction or an exponent makes the value a float; without either it stays an integer, which
  // keeps 9223372036854775807 exact. An exponent counts only if digits follow it. In "[1e,2]" the
  // number is therefore 1, the e is skipped as filler and 2 comes next. In "[1.5e2.5]" the first
  // number ends at the second dot, giving 150 and then 5. An exponent too large for a float gives
  // infinity, not a failure.
  const JsonCase cases[] = {
      {"1e-05", true, f32(1e-05f)},
      {"1E22", true, f32(1e22f)},
      {"2.5e+3", true, f32(2500.0f)},
      {"-1.25E-2", true, f32(-0.0125f)},
      {"1e400", true, f32(std::numeric_limits<float>::infinity())},
      {"[1e-05,1E22,3]", true, "l[" + f32(1e-05f) + "," + f32(1e22f) + ",i3]"},
      {"{\"a\":1e-05,\"b\":7}", true, "d{61:" + f32(1e-05f) + ",62:i7}"},
      {"[1e,2]", true, "l[i1,i2]"}, // no exponent digit: the number ends before the 'e'
      {"[1e+,2]", true, "l[i1,i2]"},
      {"[-e5]", true, "l[i0,i5]"},                      // no mantissa digit: no exponent
      {"[1.5e2.5]", true, "l[" + f32(150.0f) + ",i5]"}, // ".5" starts no value: the dot is skipped
      {"9223372036854775807", true, "i9223372036854775807"},
  };
  expectTable(cases);
}

// Documents as PHP's json_encode and Python's json.dumps write them by default: non-ASCII text and
// '/' escaped, floats with exponents.
TEST(TsJsonTest, readsDocumentsAsCommonEncodersWriteThem)
{
  TsJson php;
  // Raw literals keep the backslashes, so the reader itself has to decode the escapes. The
  // expected strings below are ordinary literals, where the compiler does it.
  ASSERT_TRUE(parseExact(php, R"({"lang":"fr","text":"Param\u00e8tres par d\u00e9faut \ud83d\ude00",)"
                              R"("url":"https:\/\/cdn.example.test\/a","ratio":1.0e-5,"size":1.0e+25})"));
  EXPECT_EQ(php.result.findMember("text").toString(), "Param\u00e8tres par d\u00e9faut \U0001F600");
  EXPECT_EQ(php.result.findMember("url").toString(), "https://cdn.example.test/a");
  // The tree holds single precision, so the comparison is made in float; against the double 1.0e-5
  // the rounded value would differ.
  EXPECT_FLOAT_EQ(float(php.result.findMember("ratio").getFloat()), 1.0e-5f);
  EXPECT_FLOAT_EQ(float(php.result.findMember("size").getFloat()), 1.0e+25f);

  TsJson py;
  ASSERT_TRUE(parseExact(py, R"({"name": "\u4e2d\u6587", "eps": 1e-05, "big": 1e+22, "n": -3})"));
  EXPECT_EQ(py.result.findMember("name").toString(), "\u4e2d\u6587");
  EXPECT_FLOAT_EQ(float(py.result.findMember("eps").getFloat()), 1e-05f);
  EXPECT_FLOAT_EQ(float(py.result.findMember("big").getFloat()), 1e+22f);
  EXPECT_TRUE(py.result.findMember("n").isInt());
  EXPECT_EQ(py.result.findMember("n").getInt(), -3);
}

TEST(TsJsonTest, emptyBodyFailsAndBlankBodyKeepsResult)
{
  TsJson p;
  // No bytes at all is a failure, whereas blanks alone succeed below.
  EXPECT_FALSE(p.parse(std::string_view()));
  ASSERT_TRUE(p.parse(std::string_view("[1]")));
  // Blank input finds no value to store, so the holder is left alone and still has the list from
  // the parse before.
  EXPECT_TRUE(p.parse(std::string_view("   ")));
  EXPECT_EQ(describe(p.result), "l[i1]");
  // null resets the result.
  EXPECT_TRUE(p.parse(std::string_view("null")));
  EXPECT_TRUE(p.result.isNull());
}

TEST(TsJsonTest, nestingDepthIsBounded)
{
  // Builds depth openers around the number 1 and as many closers: nested(2, "[", "]") gives
  // "[[1]]".
  auto nested = [](int depth, const char *open, const char *close)
  {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "1";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  // Shared by all the calls, so the last one also shows that the failures before it gave back the
  // depth they had taken.
  TsJson p;
  EXPECT_TRUE(parseExact(p, nested(TsParser::kMaxDepth, "[", "]")));
  EXPECT_FALSE(parseExact(p, nested(TsParser::kMaxDepth + 1, "[", "]")));
  EXPECT_FALSE(parseExact(p, nested(TsParser::kMaxDepth + 1, "{\"a\":", "}")));
  EXPECT_FALSE(parseExact(p, std::string(1000000, '[')));
  // The empty key keeps each level short, and keys without text must count toward the depth like
  // others.
  EXPECT_FALSE(parseExact(p, nested(1000000, "{\"\":", "}")));
  EXPECT_TRUE(parseExact(p, nested(TsParser::kMaxDepth, "{\"\":", "}")));
}

TEST(TsJsonTest, everyPrefixOfValidDocumentsParsesOrFailsCleanly)
{
  const std::string docs[] = {
      "{\"status\":\"OK\",\"code\":0,\"items\":[{\"guid\":\"a-b\",\"price\":1.25,\"on\":true},"
      "{\"guid\":\"\\u00e9\\\"\",\"price\":-3,\"on\":false,\"x\":null}],\"ttl\":3600}",
      "[[], {}, \"\\ud83d\\ude00\", 12345678901234567890, -0.5, [null, [true]]]",
  };
  for (const std::string &doc : docs)
  {
    TsJson full;
    ASSERT_TRUE(parseExact(full, doc)) << doc;
    // Starts at 1 because the empty input has its own check in
    // emptyBodyFailsAndBlankBodyKeepsResult.
    for (size_t len = 1; len < doc.size(); ++len)
    {
      TsJson p;
      // A strict prefix of a container never completes it.
      EXPECT_FALSE(parseExact(p, std::string_view(doc).substr(0, len))) << doc.substr(0, len);
    }
  }
}
