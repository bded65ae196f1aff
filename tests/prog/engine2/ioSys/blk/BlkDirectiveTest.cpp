// The directives of BLK text that patch a tree: @override:, @delete:, @delete-all: and @clone-last:.
#include "blkTestSupport.h"

#include <gtest/gtest.h>

TEST(BlkDirectiveTest, deleteAndOverrideParamsByOrdinal)
{
  DataBlockSwitches sw;
  DataBlock blk;
  EngineLogCapture log;
  ASSERT_TRUE(load_blk(blk, "x:i=1\nx:i=2\nx:i=3\n"
                            "\"@delete:x[2]\":i=0\n"
                            "\"@override:x[4]\":i=9\n"
                            "\"@override:x[2]\":i=30\n"
                            "\"@delete:y\":t=\"\"\n"));
  EXPECT_EQ(blk_text(blk), "x:i=1\r\nx:i=30\r\n");
  EXPECT_TRUE(log.contains("cannot find param <x> (ordinal 4) for override")) << log.text();
  EXPECT_TRUE(log.contains("cannot find param y (ordinal 1) for deletion")) << log.text();
}

TEST(BlkDirectiveTest, overrideKeepsPlaceOfComplexAndStringValues)
{
  DataBlockSwitches sw;
  DataBlock blk;
  ASSERT_TRUE(load_blk(blk, "p:p3=1,2,3\ns:t=old\nq:p2=5,6\n"
                            "\"@override:p\":p3=7,8,9\n"
                            "\"@override:s\":t=new\n"));
  EXPECT_EQ(blk_text(blk), "p:p3=7, 8, 9\r\ns:t=\"new\"\r\nq:p2=5, 6\r\n");
}

TEST(BlkDirectiveTest, overrideWithAnotherType)
{
  DataBlockSwitches off(false);
  {
    DataBlock blk;
    EngineLogCapture log;
    ASSERT_TRUE(load_blk(blk, "a:i=1\nb:i=2\n\"@override:a\":t=x\n"));
    EXPECT_EQ(blk_text(blk), "a:i=1\r\nb:i=2\r\n");
    EXPECT_TRUE(log.contains("different types (1 != 2) of param <a> (ordinal 1) for override")) << log.text();
  }
  DataBlockSwitches on(true);
  {
    // A simple type takes the first one's place; every later parameter of the name goes.
    DataBlock blk;
    ASSERT_TRUE(load_blk(blk, "a:i=1\nb:i=2\na:i=3\n\"@override:a\":t=x\n"));
    EXPECT_EQ(blk_text(blk), "a:t=\"x\"\r\nb:i=2\r\n");
  }
  {
    // A complex type is appended at the end.
    DataBlock blk;
    ASSERT_TRUE(load_blk(blk, "a:i=1\nb:i=2\n\"@override:a\":p2=1,2\n"));
    EXPECT_EQ(blk_text(blk), "b:i=2\r\na:p2=1, 2\r\n");
  }
}

TEST(BlkDirectiveTest, deleteAllParamsAndBlocks)
{
  DataBlockSwitches sw;
  DataBlock blk;
  ASSERT_TRUE(
      load_blk(blk, "a:i=1\nb:i=2\na:i=3\nk{}\nm{}\nk{}\n"
                    "\"@delete-all:a\":i=0\n\"@delete-all:k\"{ ignored:i=1; }\n\"@delete-all:none\":i=0\n"));
  EXPECT_EQ(blk_text(blk), "b:i=2\r\n\r\nm{\r\n}\r\n");
}

TEST(BlkDirectiveTest, overrideAndDeleteBlocks)
{
  DataBlockSwitches sw;
  DataBlock blk;
  EngineLogCapture log;
  ASSERT_TRUE(load_blk(blk, "w{ a:i=1; }\nw{ b:i=2; }\nw{ c:i=3; }\n"
                            "\"@override:w\"{ a:i=10; \"@override:a\":i=11; z:i=0; }\n"
                            "\"@delete:w[2]\"{}\n"
                            "\"@override:missing\"{ q:i=1; }\n"
                            "\"@delete:w[0]\"{}\n"));
  EXPECT_EQ(blk_text(blk), "w{\r\n  a:i=11\r\n  a:i=10\r\n  z:i=0\r\n}\r\n\r\nw{\r\n  c:i=3\r\n}\r\n");
  EXPECT_TRUE(log.contains("cannot find block <missing> (ordinal 1) for override")) << log.text();
  EXPECT_TRUE(log.contains("cannot find block w (ordinal 0) for deletion")) << log.text();
}

TEST(BlkDirectiveTest, cloneLastCopiesTheLastBlockOrStartsAnEmptyOne)
{
  DataBlockSwitches sw;
  DataBlock blk;
  ASSERT_TRUE(load_blk(blk, "\"@clone-last:first\"{ a:i=1; }\n"
                            "src{ b:i=2; sub{ c:i=3; } }\n"
                            "\"@clone-last:copy\"{ d:i=4; }\n"
                            "\"@clone-last:p\":i=5\n"));
  EXPECT_EQ(blk_text(blk), "first{\r\n  a:i=1\r\n}\r\n\r\n"
                           "src{\r\n  b:i=2\r\n\r\n  sub{\r\n    c:i=3\r\n  }\r\n}\r\n\r\n"
                           "copy{\r\n  b:i=2\r\n  d:i=4\r\n\r\n  sub{\r\n    c:i=3\r\n  }\r\n}\r\n");
}

TEST(BlkDirectiveTest, unknownDirectivesAreReadAndIgnored)
{
  DataBlockSwitches sw;
  DataBlock blk;
  ASSERT_TRUE(load_blk(blk, "\"@note\":t=\"hello\"\n\"@meta\"{ x:i=1; y{ } }\na:i=1\n"));
  EXPECT_EQ(blk_text(blk), "a:i=1\r\n");
  // Their content must still be well-formed.
  EngineLogCapture log;
  EXPECT_FALSE(load_blk(blk, "\"@meta\"{ x:q=1 }\n"));
  EXPECT_TRUE(log.contains("unknown type")) << log.text();
}

TEST(BlkDirectiveTest, cloneLastCopiesAreBounded)
{
  DataBlockSwitches sw;
  // A few kilobytes of text asking for millions of copied parameters are refused.
  std::string text = "x{";
  for (int i = 0; i < 2000; i++) text += "a:i=1;";
  text += "}\n";
  for (int i = 0; i < 2100; i++) text += "\"@clone-last:x\"{}\n";
  DataBlock blk;
  EngineLogCapture log;
  EXPECT_FALSE(load_blk(blk, text));
  EXPECT_TRUE(log.contains("too many blocks copied by @clone-last")) << log.text();
}

TEST(BlkDirectiveTest, nestedClonesThatDoubleEachLevelAreRefused)
{
  DataBlockSwitches sw;
  // Six hundred bytes whose every level clones the level inside it: 2^20 copies if nothing stops it.
  std::string text = "a{x:i=1;}";
  for (int level = 0; level < 20; level++) text = "a{" + text + " \"@clone-last:a\"{} }";
  ASSERT_LT(text.size(), 700u);
  DataBlock blk;
  EngineLogCapture log;
  EXPECT_FALSE(load_blk(blk, text));
  EXPECT_TRUE(log.contains("too many blocks copied by @clone-last")) << log.text();
}
