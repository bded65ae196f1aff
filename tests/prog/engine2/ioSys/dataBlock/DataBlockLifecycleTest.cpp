// DataBlock construction, copies, reset, compaction, destruction and the read-only emptyBlock.
#include "dataBlockTestSupport.h"

#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/genericRootIncludeFileResolver.h"
#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <string>

// Follows trees from construction to their last release and checks who keeps the shared name map
// and texts alive on the way. A copy made from a block goes on using the names of its source tree,
// so the tests reset or delete the source first and read the copy afterwards. Compaction is run
// with an allocator that moves what it shrinks, and a counter of live allocations must return to
// zero once the last holder is gone. The remaining tests cover the writes that emptyBlock refuses,
// the default switches and the rewriting of include names.
TEST(DataBlockLifecycleTest, newRootIsAnEmptyValidRoot)
{
  DataBlock root;
  EXPECT_TRUE(root.isRoot());
  EXPECT_TRUE(root.isValid());
  EXPECT_EQ(root.getBlockName(), nullptr);
  EXPECT_EQ(root.getBlockNameId(), -1);
  EXPECT_EQ(root.paramCount(), 0);
  EXPECT_EQ(root.blockCount(), 0);
  EXPECT_STREQ(root.messageFileName(), "empty");
  root.addInt("a", 1);
  // A root without a source file is reported as "empty" while it holds nothing and as "unknown"
  // once it has content; the log texts of the other tests rest on this difference.
  EXPECT_STREQ(root.messageFileName(), "unknown");

  DataBlock *child = root.addNewBlock("child");
  EXPECT_FALSE(child->isRoot());
  EXPECT_TRUE(child->isValid());
  EXPECT_STREQ(child->getBlockName(), "child");
}

TEST(DataBlockLifecycleTest, resetOfRootSharedWithCopyLeavesCopyIntact)
{
  DataBlockSwitches sw;
  auto *root = new DataBlock;
  root->setStr("title", "original");
  root->addNewBlock("sub")->setInt("n", 5);
  DataBlock copy(*root);

  // The map is still in use by the copy, so the reset may not clear it in place: the root has to
  // part from it. Afterwards the root no longer knows "title", while the copy still does.
  root->reset();
  EXPECT_EQ(root->paramCount(), 0);
  EXPECT_EQ(root->blockCount(), 0);
  EXPECT_EQ(root->getNameId("title"), -1);
  // Were the text storage still shared, this longer text could overwrite what the copy reads
  // below.
  root->setStr("title", "replaced over a much longer text than before");

  EXPECT_STREQ(copy.getStr("title", nullptr), "original");
  ASSERT_NE(copy.getBlockByName(copy.getNameId("sub")), nullptr);
  EXPECT_EQ(copy.getBlockByName(copy.getNameId("sub"))->getInt("n", 0), 5);
  delete root;
  EXPECT_STREQ(copy.getStr("title", nullptr), "original");
}

TEST(DataBlockLifecycleTest, resetOfUnsharedRootClearsNamesAndPool)
{
  DataBlock root;
  root.setStr("x", "1");
  root.addNewBlock("b");
  // With no copy holding the map, names of parameters and of blocks both go, and the root can be
  // filled again.
  root.reset();
  EXPECT_EQ(root.getNameId("x"), -1);
  EXPECT_EQ(root.getNameId("b"), -1);
  EXPECT_STREQ(root.messageFileName(), "empty");
  EXPECT_GE(root.setStr("x", "2"), 0);
  EXPECT_STREQ(root.getStr("x", nullptr), "2");
}

TEST(DataBlockLifecycleTest, resetOfSubBlockIsRefused)
{
  AssertRecorder asserts;
  DataBlock root;
  DataBlock *child = root.addNewBlock("child");
  child->setInt("v", 1);
  // A child lives inside its parent's tree, so the call reports one assertion and leaves both
  // value and name as they were.
  child->reset();
  ASSERT_EQ(asserts.list().size(), 1u);
  EXPECT_EQ(asserts.list()[0].fmt, "trying to reset child datablock");
  EXPECT_EQ(child->getInt("v", 0), 1);
  EXPECT_STREQ(child->getBlockName(), "child");
}

TEST(DataBlockLifecycleTest, emptyBlockRefusesEveryWrite)
{
  AssertRecorder asserts;
  DataBlock &e = DataBlock::emptyBlock;
  DataBlock other;
  other.setInt("a", 1);

  EXPECT_EQ(e.addInt("a", 1), -1);
  EXPECT_EQ(e.setStr("a", "x"), -1);
  // Id 0 is used because -1 would break another precondition of the setter and blur which check
  // refused the write.
  EXPECT_EQ(e.setIntByNameId(0, 1), -1);
  EXPECT_EQ(e.addNewTmByNameId(0, TMatrix{}), -1);
  EXPECT_EQ(e.setBlockName("n"), -1);
  EXPECT_EQ(e.addNewBlock("n"), nullptr);
  EXPECT_EQ(e.addBlock("n"), nullptr);
  EXPECT_EQ(e.addNewBlock(&other), nullptr);
  e.setParamsFrom(&other);
  e.appendParamsFrom(&other);
  e.reset();
  // Eleven calls give eleven assertions: one per call, so a refused write stops at its first check
  // and does not go on into another guarded method.
  EXPECT_EQ(asserts.list().size(), 11u);
  for (const auto &f : asserts.list()) EXPECT_EQ(f.expr, "this != &emptyBlock");

  EXPECT_EQ(e.paramCount(), 0);
  EXPECT_EQ(e.blockCount(), 0);
  EXPECT_EQ(e.getNameId("a"), -1);
  EXPECT_EQ(e.getInt("a", 3), 3);
  EXPECT_EQ(e.getBlock(0), nullptr);
}

TEST(DataBlockLifecycleTest, copyOfEmptyBlockIsWritable)
{
  AssertRecorder asserts;
  // The copy needs a name map of its own. Sharing the one of emptyBlock would let "a" leak into
  // the block that others read as empty, which the last check would show.
  DataBlock copy(DataBlock::emptyBlock);
  EXPECT_GE(copy.setInt("a", 1), 0);
  EXPECT_NE(copy.addNewBlock("b"), nullptr);
  EXPECT_EQ(copy.getInt("a", 0), 1);
  EXPECT_TRUE(asserts.list().empty());
  EXPECT_EQ(DataBlock::emptyBlock.getNameId("a"), -1);
}

TEST(DataBlockLifecycleTest, copyConstructorCopiesDeeplyAndKeepsTheMapAlive)
{
  auto *root = new DataBlock;
  DataBlock *sub = root->addNewBlock("sub");
  sub->setPoint3("p", Point3{1, 2, 3});
  sub->addNewBlock("leaf")->setStr("s", "text");
  root->addBool("flag", true);

  DataBlock copy(*sub);
  // A copy of a sub-block stays a non-root with its own name, yet it must hold the map by itself,
  // as the tree it came from is deleted next.
  EXPECT_FALSE(copy.isRoot());
  EXPECT_STREQ(copy.getBlockName(), "sub");
  delete root;
  Point3 p = copy.getPoint3(0);
  EXPECT_EQ(p.z, 3.f);
  ASSERT_EQ(copy.blockCount(), 1);
  EXPECT_STREQ(copy.getBlock(0)->getBlockName(), "leaf");
  EXPECT_STREQ(copy.getBlock(0)->getStr("s", nullptr), "text");
}

TEST(DataBlockLifecycleTest, compactionKeepsEveryNameAndValue)
{
  DataBlockSwitches sw;
  EngineLogCapture quiet; // the refused adds below are logged
  CountingAlloc moving;
  moving.moveOnRealloc = true; // every shrunk chunk and table moves, so stale pointers would show
  DataBlock root(&moving, DataBlock::defaultNameMapSizeCode);
  // Enough names and texts for several pool chunks, in a tree of three levels.
  for (int b = 0; b < 8; b++)
  {
    std::string bn = "block" + std::to_string(b);
    DataBlock *blk = root.addNewBlock(bn.c_str());
    for (int i = 0; i < 300; i++)
    {
      std::string n = "name_" + std::to_string(b) + "_" + std::to_string(i);
      // Lengths run from 1 to 50 letters plus the number, so texts start at uneven offsets. For i
      // = 75 that is 26 times 'x' followed by "75".
      std::string v = std::string(i % 50 + 1, char('a' + i % 26)) + std::to_string(i);
      blk->addStr(n.c_str(), v.c_str());
      blk->addPoint4(n.c_str(), Point4{float(i), 0, 0, float(b)}); // refused: another type
      // One leaf per step keeps block i beside parameter i. The value needs more than 32 bits from
      // i = 1 on (1099511627776), so it tests the wide storage too.
      blk->addNewBlock("leaf")->addInt64("big", int64_t(i) << 40);
    }
  }
  root.compact();
  for (int b = 0; b < 8; b++)
  {
    std::string bn = "block" + std::to_string(b);
    const DataBlock *blk = root.getBlockByName(root.getNameId(bn.c_str()));
    ASSERT_NE(blk, nullptr) << bn;
    ASSERT_EQ(blk->paramCount(), 300);
    for (int i = 0; i < 300; i++)
    {
      std::string n = "name_" + std::to_string(b) + "_" + std::to_string(i);
      std::string v = std::string(i % 50 + 1, char('a' + i % 26)) + std::to_string(i);
      // Records store name ids, so a name must keep its id through compaction, or the records
      // would point at other names.
      ASSERT_EQ(root.getNameId(n.c_str()), blk->getParamNameId(i)) << n;
      ASSERT_STREQ(blk->getName(blk->getParamNameId(i)), n.c_str());
      ASSERT_STREQ(blk->getStr(i), v.c_str());
      ASSERT_EQ(blk->getBlock(i)->getInt64(0), int64_t(i) << 40);
    }
  }
  // The compacted tree still grows.
  EXPECT_GE(root.setStr("later", "value"), 0);
  EXPECT_STREQ(root.getStr("later", nullptr), "value");
  // The name is already in the compacted map, and a second block of that name is appended to a
  // table that was cut to size.
  EXPECT_GE(root.addNewBlock("block0")->setInt("x", 1), 0);
}

TEST(DataBlockLifecycleTest, compactionMovesTheSourceFileName)
{
  CountingAlloc moving;
  moving.moveOnRealloc = true;
  DataBlockNM *nm = DataBlockNM::create(&moving, 0, true);
  addNameId(nm, "first");
  nm->setSrcFileName("cfg/settings.blk");
  // The reference is a position in the storage and not an address, so it must still lead to the
  // text after the storage has moved.
  const uint32_t ref = nm->storeString("value", 0);
  // Kept for its address alone: it shows that the file name really moved, without which the text
  // check below would prove little.
  const char *before = nm->getSrcFileName();
  nm->compact();
  EXPECT_NE(nm->getSrcFileName(), before);
  EXPECT_STREQ(nm->getSrcFileName(), "cfg/settings.blk");
  EXPECT_STREQ(nm->stringAt(ref), "value");
  // The first name in a bucket has the bucket's number as its id: the hash of the five characters
  // modulo 64.
  EXPECT_EQ(nm->getNameId("first"), int(HashNameMap::hash("first", 5) % 64));
  EXPECT_STREQ(nm->getName(nm->getNameId("first")), "first");
  nm->release();
  EXPECT_EQ(moving.live.load(), 0);
}

TEST(DataBlockLifecycleTest, destroyingTheLastBlockFreesEverything)
{
  CountingAlloc ca;
  {
    auto *root = new DataBlock(&ca, 1);
    for (int i = 0; i < 40; i++)
    {
      std::string n = "p" + std::to_string(i);
      DataBlock *b = root->addNewBlock(n.c_str());
      // Forty texts of 500 characters come to 20000, so the tree holds many allocations that have
      // to be given back.
      b->setStr(n.c_str(), std::string(500, 'x').c_str());
      b->setTm("m", TMatrix{});
    }
    root->compact();
    // Shows that the allocator was really used and counted; without this the final zero could mean
    // that nothing was ever taken from it.
    EXPECT_GT(ca.live.load(), 0);
    delete root;
  }
  EXPECT_EQ(ca.live.load(), 0);
}

// The other tests change these switches through DataBlockSwitches, so this one also fails if a
// change outlives its test in the same process.
TEST(DataBlockLifecycleTest, typeNamesAndSwitchDefaults)
{
  EXPECT_STREQ(DataBlock::typeName(DataBlock::TYPE_NONE), "TYPE_NONE");
  EXPECT_STREQ(DataBlock::typeName(DataBlock::TYPE_E3DCOLOR), "TYPE_E3DCOLOR");
  EXPECT_STREQ(DataBlock::typeName(DataBlock::TYPE_INT64), "TYPE_INT64");
  // Codes on both sides of the valid range get a fixed text, so a bad code can still be put in a
  // message.
  EXPECT_STREQ(DataBlock::typeName(13), "unknown");
  EXPECT_STREQ(DataBlock::typeName(-1), "unknown");
  EXPECT_TRUE(DataBlock::fatalIfFileMissing);
  EXPECT_TRUE(DataBlock::fatalIfLoadFails);
  EXPECT_TRUE(DataBlock::fatalIfWrongType);
  EXPECT_TRUE(DataBlock::fatalIfParamMissing);
  EXPECT_FALSE(DataBlock::allowTypeChangeOnSet);
  EXPECT_EQ(DataBlock::includeFileResolver, nullptr);
  EXPECT_EQ(DataBlock::defaultNameMapSizeCode, 2);
}

TEST(DataBlockLifecycleTest, genericRootResolverRewritesHashNames)
{
  struct Case
  {
    const char *root, *in, *out;
    bool rewritten;
  };
  // Just a leading '#' is replaced, by the root and a slash: "/game" with "#cfg/a.blk" gives
  // "/game/cfg/a.blk". A '#' further on is an ordinary character, and then the name stays as it is
  // and the answer is false.
  const Case cases[] = {
      {"", "#cfg/a.blk", "/cfg/a.blk", true},
      {"/game", "#cfg/a.blk", "/game/cfg/a.blk", true},
      {"/game", "#", "/game/", true},
      {"/game", "cfg/#a.blk", "cfg/#a.blk", false},
      {"/game", "", "", false},
  };
  for (const Case &c : cases)
  {
    GenericRootIncludeFileResolver r(c.root);
    String fn(c.in);
    EXPECT_EQ(r.resolveIncludeFile(fn), c.rewritten) << c.in;
    EXPECT_STREQ(fn.str(), c.out) << c.in;
  }
  String fn("#x");
  EXPECT_TRUE(GenericRootIncludeFileResolver::instance.resolveIncludeFile(fn));
  EXPECT_STREQ(fn.str(), "/x");
}
