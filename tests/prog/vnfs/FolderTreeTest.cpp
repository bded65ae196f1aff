// Folder-tree creation: every missing level with its mode, levels that exist, the first level that
// cannot be made, and the part of the path taken as existing.
#include "vnfs/folderTree.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using tstest::writeFile;

namespace
{
mode_t folderMode(const std::string &path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 0777 : 0;
}
} // namespace

TEST(FolderTreeTest, createsEveryMissingLevelWithTheMode)
{
  TestTempDir dir;
  std::string failed = "unchanged";
  ASSERT_TRUE(vnfs::make_folder_tree(dir / "a/b/c", 0700, 0, &failed));
  for (const char *level : {"a", "a/b", "a/b/c"}) EXPECT_EQ(folderMode(dir / level), 0700u) << level;
  EXPECT_EQ(failed, "unchanged");
  // Existing levels (and a trailing or doubled separator) are fine; their modes stay.
  ::chmod((dir / "a").c_str(), 0755);
  EXPECT_TRUE(vnfs::make_folder_tree(dir / "a//b/d/", 0700));
  EXPECT_EQ(folderMode(dir / "a"), 0755u);
  EXPECT_EQ(folderMode(dir / "a/b/d"), 0700u);
}

TEST(FolderTreeTest, aFileInTheWayIsTheLevelThatFailed)
{
  TestTempDir dir;
  writeFile(dir / "a/file", "x");
  std::string failed;
  EXPECT_FALSE(vnfs::make_folder_tree(dir / "a/file/b/c", 0777, 0, &failed));
  EXPECT_EQ(failed, dir / "a/file");
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(vnfs::make_folder_tree(dir / "a/file", 0777, 0, &failed));
  EXPECT_EQ(failed, dir / "a/file");
  EXPECT_FALSE(vnfs::make_folder_tree("", 0777, 0, &failed));
  EXPECT_EQ(failed, "");
}

TEST(FolderTreeTest, textBeforeSkipIsTakenAsExisting)
{
  TestTempDir dir;
  // The leading part names a folder that does not exist: with skip it is not created, so the deeper
  // levels cannot be made either.
  const std::string base = dir / "base/";
  EXPECT_FALSE(vnfs::make_folder_tree(base + "x/y", 0777, base.size()));
  EXPECT_FALSE(tstest::exists(dir / "base"));
  ASSERT_TRUE(vnfs::make_folder_tree(dir / "base", 0777));
  EXPECT_TRUE(vnfs::make_folder_tree(base + "x/y", 0777, base.size()));
  EXPECT_NE(folderMode(base + "x/y"), 0u);
}
