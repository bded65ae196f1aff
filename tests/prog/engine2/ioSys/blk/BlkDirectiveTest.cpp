// The directives of BLK text that patch a tree: @override:, @delete:, @delete-all: and @clone-last:.
#include "blkTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

TEST(BlkDirectiveTest, directivesPatchTheTreeAndReportWhatTheyCannotFind)
{
  struct Case
  {
    const char *what;
    bool allowTypeChange; // DataBlock::allowTypeChangeOnSet while loading
    const char *text;
    const char *saved;                // the tree written back as text
    std::vector<const char *> logged; // texts the engine log must contain
  };
  const Case cases[] = {
      {"params by ordinal",
       false,
       "x:i=1\nx:i=2\nx:i=3\n"
       "\"@delete:x[2]\":i=0\n"
       "\"@override:x[4]\":i=9\n"
       "\"@override:x[2]\":i=30\n"
       "\"@delete:y\":t=\"\"\n",
       "x:i=1\r\nx:i=30\r\n",
       {"cannot find param <x> (ordinal 4) for override", "cannot find param y (ordinal 1) for deletion"}},
      {"override keeps the place of complex and string values",
       false,
       "p:p3=1,2,3\ns:t=old\nq:p2=5,6\n"
       "\"@override:p\":p3=7,8,9\n"
       "\"@override:s\":t=new\n",
       "p:p3=7, 8, 9\r\ns:t=\"new\"\r\nq:p2=5, 6\r\n",
       {}},
      {"override with another type is refused without the switch",
       false,
       "a:i=1\nb:i=2\n\"@override:a\":t=x\n",
       "a:i=1\r\nb:i=2\r\n",
       {"different types (1 != 2) of param <a> (ordinal 1) for override"}},
      {"a simple type takes the first one's place; every later parameter of the name goes",
       true,
       "a:i=1\nb:i=2\na:i=3\n\"@override:a\":t=x\n",
       "a:t=\"x\"\r\nb:i=2\r\n",
       {}},
      {"a complex type is appended at the end",
       true,
       "a:i=1\nb:i=2\n\"@override:a\":p2=1,2\n",
       "b:i=2\r\na:p2=1, 2\r\n",
       {}},
      {"delete-all of params and blocks",
       false,
       "a:i=1\nb:i=2\na:i=3\nk{}\nm{}\nk{}\n"
       "\"@delete-all:a\":i=0\n\"@delete-all:k\"{ ignored:i=1; }\n\"@delete-all:none\":i=0\n",
       "b:i=2\r\n\r\nm{\r\n}\r\n",
       {}},
      {"override and delete of blocks",
       false,
       "w{ a:i=1; }\nw{ b:i=2; }\nw{ c:i=3; }\n"
       "\"@override:w\"{ a:i=10; \"@override:a\":i=11; z:i=0; }\n"
       "\"@delete:w[2]\"{}\n"
       "\"@override:missing\"{ q:i=1; }\n"
       "\"@delete:w[0]\"{}\n",
       "w{\r\n  a:i=11\r\n  a:i=10\r\n  z:i=0\r\n}\r\n\r\nw{\r\n  c:i=3\r\n}\r\n",
       {"cannot find block <missing> (ordinal 1) for override",
        "cannot find block w (ordinal 0) for deletion"}},
      {"clone-last copies the last block or starts an empty one",
       false,
       "\"@clone-last:first\"{ a:i=1; }\n"
       "src{ b:i=2; sub{ c:i=3; } }\n"
       "\"@clone-last:copy\"{ d:i=4; }\n"
       "\"@clone-last:p\":i=5\n",
       "first{\r\n  a:i=1\r\n}\r\n\r\n"
       "src{\r\n  b:i=2\r\n\r\n  sub{\r\n    c:i=3\r\n  }\r\n}\r\n\r\n"
       "copy{\r\n  b:i=2\r\n  d:i=4\r\n\r\n  sub{\r\n    c:i=3\r\n  }\r\n}\r\n",
       {}},
      {"unknown directives are read and ignored",
       false,
       "\"@note\":t=\"hello\"\n\"@meta\"{ x:i=1; y{ } }\na:i=1\n",
       "a:i=1\r\n",
       {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    DataBlockSwitches sw(c.allowTypeChange);
    DataBlock blk;
    EngineLogCapture log;
    ASSERT_TRUE(load_blk(blk, c.text)) << log.text();
    EXPECT_EQ(blk_text(blk), c.saved);
    for (const char *text : c.logged) EXPECT_TRUE(log.contains(text)) << text << "\n" << log.text();
  }
}

TEST(BlkDirectiveTest, malformedOrRunawayDirectivesFailTheLoad)
{
  // A few kilobytes of text asking for millions of copied parameters.
  std::string copies = "x{";
  for (int i = 0; i < 2000; i++) copies += "a:i=1;";
  copies += "}\n";
  for (int i = 0; i < 2100; i++) copies += "\"@clone-last:x\"{}\n";
  // Six hundred bytes whose every level clones the level inside it: 2^20 copies if nothing stops it.
  std::string doubling = "a{x:i=1;}";
  for (int level = 0; level < 20; level++) doubling = "a{" + doubling + " \"@clone-last:a\"{} }";
  ASSERT_LT(doubling.size(), 700u);
  struct Case
  {
    const char *what;
    std::string text;
    const char *logged;
  };
  const Case cases[] = {
      {"the content of an unknown directive must still be well-formed", "\"@meta\"{ x:q=1 }\n",
       "unknown type"},
      {"clone-last copies are bounded", copies, "too many blocks copied by @clone-last"},
      {"nested clones that double each level are refused", doubling,
       "too many blocks copied by @clone-last"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    DataBlockSwitches sw;
    DataBlock blk;
    EngineLogCapture log;
    EXPECT_FALSE(load_blk(blk, c.text));
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
  }
}

TEST(BlkDirectiveTest, directivesInALargeBlockLeaveItsParametersFoundByName)
{
  // A block large enough that the first parameter of each name is looked up through an index: the
  // directives move, replace and remove records, and later statements must still meet the first
  // parameter of their name (a stale answer would refuse "p5:t" as a clash with the old integer).
  DataBlockSwitches sw(true);
  std::string text = "big{\n";
  for (int i = 0; i < 40; i++) text += "p" + std::to_string(i) + ":i=" + std::to_string(i) + "\n";
  text += "\"@override:p5\":t=x\np5:t=y\n"        // p5 becomes a string in its place
          "\"@delete:p0\":i=0\np0:i=7\n"          // p0 goes, then comes back at the end
          "\"@override:p20\":i=99\n"              // same type: the value moves into place
          "\"@delete-all:p30\":i=0\np30:t=late\n" // every p30 goes; a string may take the name
          "}\n";
  DataBlock blk;
  EngineLogCapture log;
  ASSERT_TRUE(load_blk(blk, text)) << log.text();
  const DataBlock *big = blk.getBlockByName(blk.getNameId("big"));
  ASSERT_NE(big, nullptr);
  EXPECT_STREQ(big->getStr("p5", nullptr), "x");
  EXPECT_EQ(big->getParamType(big->findParam(big->getNameId("p5"))), DataBlock::TYPE_STRING);
  EXPECT_EQ(big->getInt("p0", -1), 7);
  EXPECT_EQ(big->getInt("p20", -1), 99);
  EXPECT_STREQ(big->getStr("p30", nullptr), "late");
  EXPECT_EQ(big->getInt("p39", -1), 39);
  EXPECT_EQ(big->paramCount(), 40 + 1);
}
