/*
 * Checks the bencode reader against small literal documents, comparing the verdict of the parse
 * and the tree left in the reader's result. Input mostly goes through parseExact, which hands the
 * reader a heap copy of exactly the input size, and the tree is turned into text by describe so
 * that one string comparison covers kinds, values and key order. Several tests reuse a reader on
 * purpose, because its result and its depth count carry over from one parse to the next. The
 * remaining tests feed cut documents and real files.
 */
#include "tessor2/base/TsBencode.h"

#include "parserTestUtil.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

namespace
{
struct BencodeCase
{
  std::string input;
  bool ok;
  // Stays null for refused inputs, so it may be read only when ok is true.
  const char *tree; // describe() of the result when ok
};
} // namespace

TEST(TsBencodeTest, readsEdgeTable)
{
  // The reader is lenient about digits but strict about structure. Leading zeros, a missing digit
  // and bytes after the first value are accepted, while a missing terminator, a short string or a
  // non-string key fails. Integers wrap modulo 2^64: 18446744073709551616 is 2^64 and reads 0, and
  // 9223372036854775808 is 2^63 and reads as the lowest int64. String lengths must not wrap that
  // way: the key length 4294967297 is 2^32 + 1 and would pass as 1 if cut to 32 bits.
  const BencodeCase cases[] = {
      {"3:abcdef", true, "s616263"},
      {"4:abc", false, nullptr},
      {"3abc", false, nullptr},
      {"0:", true, "s"},
      {"05:hello", true, "s68656c6c6f"},
      {":abc", false, nullptr},
      {"ie", true, "i0"},
      {"i-e", true, "i0"},
      {"i-0e", true, "i0"},
      {"i00e", true, "i0"},
      {"i007e", true, "i7"},
      {"i-42e", true, "i-42"},
      {"i12", false, nullptr},
      {"i1x2e", false, nullptr},
      {"i-", false, nullptr},
      {"i--1e", false, nullptr},
      {"i18446744073709551616e", true, "i0"},
      {"i9223372036854775808e", true, "i-9223372036854775808"},
      {"i9223372036854775807e", true, "i9223372036854775807"},
      {"le", true, "l[]"},
      {"de", true, "d{}"},
      {"l", false, nullptr},
      {"d", false, nullptr},
      {"i", false, nullptr},
      {"li1e3:abce", true, "l[i1,s616263]"},
      {"li1e", false, nullptr},
      {"d1:b1:x1:a1:ye", true, "d{61:s79,62:s78}"},
      {"d1:a1:x1:a1:ye", true, "d{61:s79}"},
      {"di1e1:xe", false, nullptr},
      {"d1:a", false, nullptr},
      {"d1:ai1e", false, nullptr},
      {"d1:ae", false, nullptr},
      {"d3:key", false, nullptr},
      {"x", false, nullptr},
      {"e", false, nullptr},
      {"-1:a", false, nullptr},
      {"4294967299:abc", false, nullptr},           // wraps to 3 in 32 bits
      {"18446744073709551619:abc", false, nullptr}, // wraps to 3 in 64 bits
      {std::string(1000, '0') + "3:abc", true, "s616263"},
      {"d4294967297:ai1ee", false, nullptr},
      {"d1:ad1:bl0:eee", true, "d{61:d{62:l[s]}}"},
      {"i1eTRAILING", true, "i1"},
  };
  for (const BencodeCase &c : cases)
  {
    SCOPED_TRACE(c.input);
    TsBencode p;
    EXPECT_EQ(parseExact(p, c.input), c.ok);
    // The reader is fresh for each case, so a refused input has to leave the null tree, "n".
    EXPECT_EQ(describe(p.result), c.ok ? c.tree : "n");
  }
}

TEST(TsBencodeTest, emptyInputFails)
{
  TsBencode p;
  EXPECT_FALSE(p.parse(std::string_view()));
  EXPECT_FALSE(p.parse(nullptr, 0));
}

TEST(TsBencodeTest, parseValueAdvancesExactlyOverOneValue)
{
  TsBencode p;
  // Two values stand back to back: "li1ee" takes 5 bytes and "3:abc" the other 5. The cursor and
  // the remaining count must move together, or the second call would start inside the first value.
  std::string_view text = "li1ee3:abc";
  const char *cur = text.data();
  size_t left = text.size();
  TsParserVal v;
  ASSERT_TRUE(p.parseValue(cur, left, v));
  EXPECT_EQ(cur, text.data() + 5);
  EXPECT_EQ(left, 5u);
  ASSERT_TRUE(p.parseValue(cur, left, v));
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(v.toString(), "abc");
  // With nothing left the call fails rather than reading past the end.
  EXPECT_FALSE(p.parseValue(cur, left, v));
}

TEST(TsBencodeTest, failedContainerLeavesHolderAsItWas)
{
  TsBencode p;
  ASSERT_TRUE(p.parse(std::string_view("d1:ai1ee")));
  // The first input repeats key a with the value 2 and lacks only the closing e. A reader that
  // filled the existing dictionary in place would leave i2 behind, so members may reach the result
  // only once the container is complete.
  for (const char *bad : {"d1:ai2e", "li1ei2e", "d1:bi2e1:cx", "3:ab"})
  {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseExact(p, bad));
    EXPECT_EQ(describe(p.result), "d{61:i1}");
  }
}

TEST(TsBencodeTest, nestingDepthIsBounded)
{
  // Builds depth openers around one integer: nested(2, "l") gives "lli1eee".
  auto nested = [](int depth, const char *open)
  {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "i1e";
    for (int i = 0; i < depth; ++i) s += 'e';
    return s;
  };
  // One reader serves all the calls below, so a depth count left too high by a failure would make
  // the last one fail.
  TsBencode p;
  EXPECT_TRUE(parseExact(p, nested(TsParser::kMaxDepth, "l")));
  EXPECT_FALSE(parseExact(p, nested(TsParser::kMaxDepth + 1, "l")));
  EXPECT_FALSE(parseExact(p, nested(TsParser::kMaxDepth + 1, "d1:a")));
  // Far past the bound, and unterminated: fails without exhausting the stack.
  EXPECT_FALSE(parseExact(p, std::string(1000000, 'l')));
  EXPECT_FALSE(parseExact(p, nested(1000000, "d0:")));
  // The depth counter is restored after failures: a document at the bound still reads.
  EXPECT_TRUE(parseExact(p, nested(TsParser::kMaxDepth, "d0:")));
}

TEST(TsBencodeTest, everyPrefixOfValidDocumentsFailsCleanly)
{
  const std::string docs[] = {
      "d8:announce22:http://127.0.0.1/annou4:infod6:lengthi123456e4:name8:game.bin12:piece lengthi16384e"
      "6:pieces20:aaaaaaaaaaaaaaaaaaaae3:tspd7:project4:main7:versioni-3eee",
      "ld0:le1:xi0eei-9223372036854775808el0:0:ee",
      "d5:filesld6:lengthi1e4:pathl1:a1:beed6:lengthi0e4:pathl1:ceeee",
  };
  for (const std::string &doc : docs)
  {
    TsBencode full;
    ASSERT_TRUE(parseExact(full, doc)) << doc;
    // The full length is left out. The last byte of each document closes its outermost container,
    // so each shorter prefix is incomplete.
    for (size_t len = 0; len < doc.size(); ++len)
    {
      TsBencode p;
      EXPECT_FALSE(parseExact(p, std::string_view(doc).substr(0, len))) << doc.substr(0, len);
      EXPECT_TRUE(p.result.isNull());
    }
  }
}

TEST(TsBencodeTest, parseFileReadsWholeFileAndRejectsMissingOrEmpty)
{
  TestTempDir dir;
  const std::string path = dir / "file.bin";
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("d6:folder8:/games/xe", f);
  std::fclose(f);
  TsBencode p;
  ASSERT_TRUE(p.parseFile(path));
  EXPECT_EQ(p.result.findMember("folder").toString(), "/games/x");

  // Opening for writing and closing at once leaves a file of zero bytes.
  const std::string empty = dir / "empty.bin";
  std::fclose(std::fopen(empty.c_str(), "wb"));
  TsBencode q;
  EXPECT_FALSE(q.parseFile(empty));
  EXPECT_FALSE(q.parseFile(dir / "no_such_file.bin"));
  EXPECT_FALSE(q.parseFile(dir.path())); // a folder
}
