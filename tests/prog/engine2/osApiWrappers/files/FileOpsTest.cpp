/*
 * Tests the calls that work on names rather than open handles: asking whether a file exists,
 * erasing it, and creating the folders it needs. Relative names go through the base paths in order
 * of registration, absolute ones are used directly after simplification. Results are checked on
 * disk through the fixture's helpers.
 */
#include "dfTestFixture.h"

using FileOpsTest = DfTest;

TEST_F(FileOpsTest, fileExistsThroughBasePathsAndAbsoluteNames)
{
  put("base/a.txt", "a");
  // This folder does not exist, so finding a.txt shows that a base path without the file is passed
  // over.
  register_base_path(at("missing/").c_str());
  register_base_path(at("base/").c_str());
  EXPECT_TRUE(file_exists("a.txt"));
  EXPECT_TRUE(file_exists("./a.txt"));
  EXPECT_FALSE(file_exists("b.txt"));
  EXPECT_FALSE(file_exists(nullptr));
  EXPECT_FALSE(file_exists(""));
  EXPECT_TRUE(file_exists(at("base/a.txt").c_str()));
  EXPECT_TRUE(file_exists(at("base/x/../a.txt").c_str()));
  EXPECT_FALSE(file_exists(at("base/").c_str())) << "a name ending in a separator is no file";
  EXPECT_FALSE(file_exists("a.txt/"));
  EXPECT_FALSE(file_exists("a.txt\\"));
}

TEST_F(FileOpsTest, eraseFileTriesBasePathsInOrder)
{
  put("one/f.txt", "1");
  put("two/f.txt", "2");
  register_base_path(at("one/").c_str());
  register_base_path(at("two/").c_str());
  // Each call removes one copy at most: first one/f.txt, then two/f.txt, and the third finds
  // nothing.
  EXPECT_TRUE(erase_file("f.txt"));
  EXPECT_EQ(get("one/f.txt"), "<missing>");
  EXPECT_EQ(get("two/f.txt"), "2");
  EXPECT_TRUE(erase_file("f.txt"));
  EXPECT_FALSE(erase_file("f.txt"));

  put("abs.txt", "x");
  EXPECT_TRUE(erase_file(at("abs.txt").c_str()));
  EXPECT_FALSE(erase_file(at("abs.txt").c_str()));
  EXPECT_FALSE(erase_file(nullptr));
}

TEST_F(FileOpsTest, makeDirForFile)
{
  EXPECT_FALSE(make_dir_for_file(nullptr));
  EXPECT_FALSE(make_dir_for_file(""));
  EXPECT_TRUE(make_dir_for_file("plain.txt")) << "no folder part: nothing to create";

  // The mixed separators simplify to "abs/deep/er/f.txt"; the last part is taken as the file name
  // and the three folders before it are created.
  EXPECT_TRUE(make_dir_for_file((at("abs/deep") + "\\er/./f.txt").c_str()));
  EXPECT_TRUE(isDir("abs/deep/er"));

  // Relative: created under the first base path where it works; a base path's own folders are
  // never created.
  register_base_path(at("nobase/").c_str());
  ASSERT_EQ(std::system(("mkdir -p '" + at("base") + "'").c_str()), 0);
  register_base_path(at("base/").c_str());
  EXPECT_TRUE(make_dir_for_file("x/y/file.blk"));
  EXPECT_TRUE(isDir("base/x/y"));
  EXPECT_FALSE(isDir("nobase"));

  df_internal::reset_base_paths_for_tests();
  register_base_path(at("nobase/").c_str());
  // With nobase/ as the sole base path there is no other to fall back on, so the call fails.
  EXPECT_FALSE(make_dir_for_file("x/file.blk"));
  EXPECT_FALSE(isDir("nobase"));
}
