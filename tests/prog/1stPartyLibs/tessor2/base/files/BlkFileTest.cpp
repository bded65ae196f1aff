// Reading a BLK file at a system path: the file, and the files it includes beside it, come from the
// folder as the system names it.
#include "tessor2/base/tsBlkFile.h"

#include "engine2/ioSys/blkConfinedIncludes.h"
#include "engine2/ioSys/dataBlock.h"
#include "tsTestTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using tstest::writeFile;

namespace
{
// A BLK load whose problems are logged, not fatal, for the scope of a test.
class BlkQuiet
{
public:
  BlkQuiet()
  {
    DataBlock::fatalIfFileMissing = false;
    DataBlock::fatalIfLoadFails = false;
  }
  ~BlkQuiet()
  {
    DataBlock::fatalIfFileMissing = missing_;
    DataBlock::fatalIfLoadFails = fails_;
  }

private:
  bool missing_ = DataBlock::fatalIfFileMissing;
  bool fails_ = DataBlock::fatalIfLoadFails;
};

// "Back\\Slash" and "Back/Slash" are two folders: the first holds the files loaded, the second decoys
// of the same names, which a load that read '\\' as a separator would take.
struct Folders
{
  Folders()
  {
    writeFile(own + "/main.blk", "a:i=1\ninclude \"inc.blk\"\nsub{ include 'sub\\\\deep.blk'\n}\n");
    writeFile(own + "/inc.blk", "inc:t=\"own\"\n");
    writeFile(own + "/sub/deep.blk", "deep:t=\"own\"\ninclude \"../sibling.blk\"\n");
    writeFile(own + "/sibling.blk", "sibling:t=\"own\"\n");
    writeFile(decoy + "/inc.blk", "inc:t=\"decoy\"\n");
    writeFile(decoy + "/sub/deep.blk", "deep:t=\"decoy\"\n");
    writeFile(decoy + "/sibling.blk", "sibling:t=\"decoy\"\n");
  }

  TestTempDir dir;
  const std::string own = dir.path() + "/Back\\Slash";
  const std::string decoy = dir.path() + "/Back/Slash";
};

void expectOwnValues(const DataBlock &blk)
{
  EXPECT_EQ(blk.getInt("a", 0), 1);
  EXPECT_STREQ(blk.getStr("inc", ""), "own");
  const DataBlock *sub = blk.getBlockByName(blk.getNameId("sub"));
  ASSERT_NE(sub, nullptr);
  EXPECT_STREQ(sub->getStr("deep", ""), "own");
  EXPECT_STREQ(sub->getStr("sibling", ""), "own");
}
} // namespace

TEST(BlkFileTest, includesBesideAFileComeFromItsFolderAsNamed)
{
  BlkQuiet quiet;
  Folders f;
  DataBlock blk;
  ASSERT_TRUE(tsLoadBlkFile(blk, f.own + "/main.blk"));
  expectOwnValues(blk);

  // Without the decoys the load needs nothing of the '/' spelling either.
  std::filesystem::remove_all(f.dir.path() + "/Back");
  DataBlock again;
  ASSERT_TRUE(tsLoadBlkFile(again, f.own + "/main.blk"));
  expectOwnValues(again);
}

TEST(BlkFileTest, confinedIncludesStayInTheFolderAsNamed)
{
  BlkQuiet quiet;
  Folders f;
  // Confined includes may not climb out of the loaded file's folder: deep.blk's "../sibling.blk" is
  // refused there, so it includes nothing further.
  writeFile(f.own + "/sub/deep.blk", "deep:t=\"own\"\n");
  DataBlock blk;
  {
    BlkConfinedIncludes confined;
    ASSERT_TRUE(tsLoadBlkFile(blk, f.own + "/main.blk"));
  }
  EXPECT_STREQ(blk.getStr("inc", ""), "own");
  const DataBlock *sub = blk.getBlockByName(blk.getNameId("sub"));
  ASSERT_NE(sub, nullptr);
  EXPECT_STREQ(sub->getStr("deep", ""), "own");

  // A symbolic link inside the folder that leads to the decoy is refused as well.
  std::filesystem::remove(f.own + "/inc.blk");
  std::filesystem::create_symlink(f.decoy + "/inc.blk", f.own + "/inc.blk");
  DataBlock linked;
  BlkConfinedIncludes confined;
  EXPECT_FALSE(tsLoadBlkFile(linked, f.own + "/main.blk"));
  EXPECT_STRNE(linked.getStr("inc", ""), "decoy");
}
