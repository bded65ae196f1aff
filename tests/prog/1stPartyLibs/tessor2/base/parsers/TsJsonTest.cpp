#include "tessor2/base/TsJson.h"

#include "parserTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
bool parseExact(TsParser &p, std::string_view text)
{
  std::unique_ptr<char[]> buf(new char[text.size() ? text.size() : 1]);
  std::memcpy(buf.get(), text.data(), text.size());
  return p.parse(buf.get(), text.size());
}

std::string f32(float f)
{
  TsParserVal v;
  v.setFloat(f);
  return describe(v);
}

struct Case
{
  std::string input;
  bool ok;
  std::string tree;
};
} // namespace

TEST(TsJsonTest, readsEdgeTable)
{
  const std::string ab = "d{61:i1,62:l[b1,n]}";
  const Case cases[] = {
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
      {"{\"a\":1e5}", false, "n"}, // the exponent's digits become a key that is not a string
      {"[1 2,,3,]", true, "l[i1,i2,i3]"},
      {"[,1]", true, "l[i1]"},
      {"[1e5]", true, "l[i1,i5]"},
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
      {"\"\\ud83d\\ude00\"", true, "seda0bdedb880"}, // halves written separately
      {"\"\\u0010ffff\"", true, "sf48fbfbf"},        // a longer run is one number
      {"\"\\u1fffff\"", true, "sf7bfbfbf"},
      {"\"\\u200000\"", false, "n"},
      {"\"\\u00000000000000000000041\"", true, "s41"}, // long run of zeros: no overflow
      {"\"\\uffffffffffffffffffff\"", false, "n"},     // long run: fails, no overflow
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
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.input);
    TsJson p;
    EXPECT_EQ(parseExact(p, c.input), c.ok);
    EXPECT_EQ(describe(p.result), c.tree);
  }
}

TEST(TsJsonTest, emptyBodyFailsAndBlankBodyKeepsResult)
{
  TsJson p;
  EXPECT_FALSE(p.parse(std::string_view()));
  ASSERT_TRUE(p.parse(std::string_view("[1]")));
  EXPECT_TRUE(p.parse(std::string_view("   ")));
  EXPECT_EQ(describe(p.result), "l[i1]");
  // null resets the result.
  EXPECT_TRUE(p.parse(std::string_view("null")));
  EXPECT_TRUE(p.result.isNull());
}

TEST(TsJsonTest, nestingDepthIsBounded)
{
  auto nested = [](int depth, const char *open, const char *close)
  {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "1";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  TsJson p;
  EXPECT_TRUE(parseExact(p, nested(TsParser::kMaxDepth, "[", "]")));
  EXPECT_FALSE(parseExact(p, nested(TsParser::kMaxDepth + 1, "[", "]")));
  EXPECT_FALSE(parseExact(p, nested(TsParser::kMaxDepth + 1, "{\"a\":", "}")));
  EXPECT_FALSE(parseExact(p, std::string(1000000, '[')));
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
    for (size_t len = 1; len < doc.size(); ++len)
    {
      TsJson p;
      // A strict prefix of a container never completes it.
      EXPECT_FALSE(parseExact(p, std::string_view(doc).substr(0, len))) << doc.substr(0, len);
    }
  }
}
