// Sub-blocks: lookup, adding, and deep copies between trees.
#include "dataBlockTestSupport.h"

#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <string>

// Grows small trees in memory and checks which block a name, an id or an index leads to, then what
// a copied block holds. Lookups are compared with the pointers that the adding calls returned, so
// the tests see which block was found and not just one that looks alike. Name ids belong to one
// tree's map, so after a copy they are asked for again from the destination. The copy tests delete
// the source, or copy a block into its own subtree, before they read the result.
TEST(DataBlockBlocksTest, addBlockFindsTheFirstAndAddNewBlockAppends)
{
  DataBlock root;
  DataBlock *a1 = root.addNewBlock("a");
  root.addNewBlock("b");
  DataBlock *a2 = root.addNewBlock("a");
  EXPECT_EQ(root.addBlock("a"), a1);
  DataBlock *a3 = root.addNewBlock("a");
  EXPECT_EQ(root.blockCount(), 4);

  const int id = root.getNameId("a");
  // The second argument is the index after which the search starts. The "a" blocks sit at 0, 2 and
  // 3, so a start of 0 skips a1 and finds a2, a start of 2 finds a3, and a start of 3 finds
  // nothing.
  EXPECT_EQ(root.getBlockByName(id), a1);
  EXPECT_EQ(root.getBlockByName(id, 0), a2);
  EXPECT_EQ(root.getBlockByName(id, 2, true), a3);
  EXPECT_EQ(root.getBlockByName(id, 3), nullptr);
  // Four blocks have the indices 0 to 3; an index just outside either end answers null.
  EXPECT_EQ(root.getBlock(-1), nullptr);
  EXPECT_EQ(root.getBlock(4), nullptr);
  EXPECT_EQ(root.getBlock(1)->getBlockName(), std::string("b"));
}

TEST(DataBlockBlocksTest, unknownNameNeverMatchesAnUnnamedBlock)
{
  DataBlock root;
  DataBlock *unnamed = root.addNewBlock(nullptr);
  EXPECT_EQ(unnamed->getBlockNameId(), -1);
  EXPECT_EQ(root.addBlock(nullptr), unnamed); // a null name looks for an unnamed block

  // The id -1 means both "no such name" and "unnamed block". A lookup that passed the -1 of an
  // unknown name on to the id comparison would return the unnamed block here instead of adding a
  // new one.
  DataBlock *named = root.addBlock("fresh"); // not yet in the map
  ASSERT_NE(named, unnamed);
  EXPECT_STREQ(named->getBlockName(), "fresh");
  EXPECT_EQ(root.blockCount(), 2);
  EXPECT_EQ(root.addBlock("fresh"), named);
}

TEST(DataBlockBlocksTest, setBlockNameEntersTheName)
{
  DataBlock root;
  DataBlock *b = root.addNewBlock("old");
  // The new name is entered in the map the child shares with its root, which is why the root can
  // find the child by the returned id.
  const int id = b->setBlockName("new");
  EXPECT_EQ(id, root.getNameId("new"));
  EXPECT_EQ(root.getBlockByName(id), b);
  EXPECT_EQ(b->setBlockName(nullptr), -1);
  EXPECT_EQ(b->getBlockName(), nullptr);
}

TEST(DataBlockBlocksTest, deepCopyFromAnotherTreeOutlivesTheSource)
{
  DataBlockSwitches sw;
  // Size code 0 gives this map 64 buckets, unlike the default map of dst. Ids depend on the bucket
  // count, so a copy must enter the names in its own tree again and cannot carry the ids over.
  auto *src_root = new DataBlock(main_allocator, 0); // another bucket count as well
  src_root->addInt("unrelated", 0);
  DataBlock *src = src_root->addNewBlock("window");
  src->setStr("title", "Vornak");
  src->setIPoint2("size", IPoint2{800, 600});
  src->addInt("tag", 1);
  src->addInt("tag", 2);
  DataBlock *inner = src->addNewBlock("inner");
  inner->setTm("m", TMatrix{{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {4, 5, 6}}});
  inner->addNewBlock(nullptr)->setBool("leaf", true);

  DataBlock dst;
  dst.setReal("first", 1.f);
  DataBlock *copy = dst.addNewBlock(src);
  DataBlock *renamed = dst.addNewBlock(src, "other");
  // The source goes before the first read of the copies, so a name, text or child still shared
  // with it would be read from freed memory.
  delete src_root;

  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->getBlockName(), "window");
  EXPECT_STREQ(renamed->getBlockName(), "other");
  EXPECT_EQ(dst.getBlockByName(dst.getNameId("window")), copy);
  EXPECT_STREQ(copy->getStr("title", nullptr), "Vornak");
  // The indices follow the order of adding: title 0, size 1, and the two tags 2 and 3, which must
  // stay separate and in order.
  EXPECT_EQ(copy->getIPoint2(1).y, 600);
  EXPECT_EQ(copy->getInt(2), 1);
  EXPECT_EQ(copy->getInt(3), 2);
  EXPECT_EQ(copy->getParamNameId(2), dst.getNameId("tag"));
  ASSERT_EQ(copy->blockCount(), 1);
  const DataBlock *ci = copy->getBlock(0);
  EXPECT_STREQ(ci->getBlockName(), "inner");
  EXPECT_EQ(ci->getTm(0).m[3][2], 6.f);
  ASSERT_EQ(ci->blockCount(), 1);
  EXPECT_EQ(ci->getBlock(0)->getBlockNameId(), -1);
  EXPECT_TRUE(ci->getBlock(0)->getBool("leaf", false));
  EXPECT_EQ(dst.getNameId("unrelated"), -1); // only what was copied entered this tree's map
  EXPECT_EQ(renamed->blockCount(), 1);
}

TEST(DataBlockBlocksTest, appendParamsFromSkipsClashesAndCopiesTheRest)
{
  DataBlockSwitches sw;
  DataBlock src;
  src.addInt("a", 1);
  src.addStr("b", "bee");
  src.addE3dcolor("c", E3DCOLOR{0x11223344});
  DataBlock dst;
  dst.addStr("a", "kept");

  EngineLogCapture log;
  // The string "a" in dst refuses the int "a" of src, and the copy goes on after the refusal: "b"
  // and "c" land at 1 and 2, three parameters in total.
  dst.appendParamsFrom(&src);
  EXPECT_TRUE(log.contains("BLK param 'a' already exists with type: TYPE_STRING in file <unknown>"));
  ASSERT_EQ(dst.paramCount(), 3);
  EXPECT_STREQ(dst.getStr(0), "kept");
  EXPECT_STREQ(dst.getStr(1), "bee");
  EXPECT_EQ(dst.getE3dcolor(2).u, 0x11223344u);

  DataBlock empty;
  dst.setParamsFrom(&empty);
  EXPECT_EQ(dst.paramCount(), 0);
  // The old parameters go first, so no string "a" is left to clash and "a" now arrives as the int
  // 1.
  dst.setParamsFrom(&src);
  EXPECT_EQ(dst.paramCount(), 3);
  EXPECT_EQ(dst.getInt(0), 1);
}

TEST(DataBlockBlocksTest, copyingABlockIntoItselfUsesASnapshot)
{
  DataBlock root;
  root.addInt("n", 1);
  root.addStr("s", "x");
  root.setParamsFrom(&root); // nothing to replace
  ASSERT_EQ(root.paramCount(), 2);
  EXPECT_STREQ(root.getStr(1), "x");
  // The number to copy must be fixed before the first append. Two parameters become four, with n
  // at 0 and 2 and s at 1 and 3; a loop bounded by the growing table would not end.
  root.appendParamsFrom(&root); // appended once
  ASSERT_EQ(root.paramCount(), 4);
  EXPECT_EQ(root.getInt(2), 1);
  EXPECT_STREQ(root.getStr(3), "x");

  DataBlock *a = root.addNewBlock("a");
  DataBlock *b = a->addNewBlock("b");
  b->setInt("deep", 7);

  // Into itself: a copy of the block as it was.
  DataBlock *self_copy = a->addNewBlock(a);
  ASSERT_NE(self_copy, nullptr);
  EXPECT_STREQ(self_copy->getBlockName(), "a");
  ASSERT_EQ(self_copy->blockCount(), 1);
  EXPECT_EQ(self_copy->getBlock(0)->getInt("deep", 0), 7);
  EXPECT_EQ(self_copy->getBlock(0)->blockCount(), 0);
  EXPECT_EQ(a->blockCount(), 2);

  // Into a descendant: the whole ancestor once, without the new copy inside it.
  DataBlock *anc_copy = b->addNewBlock(&root, "rootcopy");
  ASSERT_NE(anc_copy, nullptr);
  EXPECT_EQ(anc_copy->paramCount(), 4);
  ASSERT_EQ(anc_copy->blockCount(), 1);
  const DataBlock *ca = anc_copy->getBlock(0);
  EXPECT_EQ(ca->blockCount(), 2);              // b and the self copy of a
  EXPECT_EQ(ca->getBlock(0)->blockCount(), 0); // b as it was: no rootcopy inside
  EXPECT_EQ(b->blockCount(), 1);
  // The cast picks the overload that copies a block, since a bare nullptr would fit the one that
  // takes a name as well.
  EXPECT_EQ(root.addNewBlock(static_cast<const DataBlock *>(nullptr)), nullptr);
}
