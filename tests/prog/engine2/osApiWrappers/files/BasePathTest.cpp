/*
 * Exercises the ordered table of base paths: where entries are inserted, which ones are refused,
 * and which are flagged as leading into images. The fixture empties the table before each test, so
 * the indices used here start at 0. Tests read the table back through its public getter and
 * compare the whole order.
 */
#include "dfTestFixture.h"

#include <string>
#include <vector>

namespace
{
// Collects entries from index 0 up to the first null. An empty base path is a valid entry and does
// not end the loop.
std::vector<std::string> base_paths()
{
  std::vector<std::string> v;
  for (int i = 0; const char *bp = df_get_base_path(i); i++) v.push_back(bp);
  return v;
}
} // namespace

using BasePathTest = DfTest;

TEST_F(BasePathTest, orderFrontInsertionAndDuplicates)
{
  EXPECT_FALSE(register_base_path(nullptr));
  EXPECT_TRUE(register_base_path(""));
  EXPECT_TRUE(register_base_path("game/"));
  EXPECT_TRUE(register_base_path("patch/", true));
  EXPECT_EQ(base_paths(), std::vector<std::string>({"patch/", "", "game/"}));

  EXPECT_FALSE(register_base_path("GAME/")) << "duplicates are found case-insensitively";
  EXPECT_FALSE(register_base_path("Patch/", true));
  EXPECT_FALSE(register_base_path(""));
  EXPECT_EQ(base_paths(), std::vector<std::string>({"patch/", "", "game/"}));
  EXPECT_EQ(df_get_base_path(-1), nullptr);
  EXPECT_EQ(df_get_base_path(DF_MAX_BASE_PATHS), nullptr);
}

TEST_F(BasePathTest, fullTableAndFullPoolAreRefused)
{
  for (int i = 0; i < DF_MAX_BASE_PATHS; i++)
    ASSERT_TRUE(register_base_path(("p" + std::to_string(i) + "/").c_str())) << i;
  EXPECT_FALSE(register_base_path("one-more/"));
  EXPECT_FALSE(register_base_path("front/", true)) << "the last entry is in use";
  EXPECT_EQ(base_paths().size(), (size_t)DF_MAX_BASE_PATHS);
  EXPECT_EQ(base_paths().front(), "p0/");

  df_internal::reset_base_paths_for_tests();
  // Two halves fill the pool with characters alone, so their terminators no longer fit. The
  // changed first letter makes sure the refusal is not the duplicate check, and "small/" then
  // shows that a refused path leaves the table usable.
  std::string big(DF_BASE_PATH_POOL_SIZE / 2, 'a');
  EXPECT_TRUE(register_base_path(big.c_str()));
  big[0] = 'b';
  EXPECT_FALSE(register_base_path(big.c_str())) << "the pool has no room for a second copy";
  EXPECT_TRUE(register_base_path("small/"));
  EXPECT_EQ(base_paths().size(), 2u);
}

TEST_F(BasePathTest, inImageFlagsFollowTheMountFolders)
{
  // Answers whether the mount folder starts with the base path: "" and "content/" do, "other/"
  // does not. Index 3 was never registered and gives false.
  vromfs_mount_folder_has_prefix = [](const char *bp)
  { return std::string("content/ui/").rfind(bp, 0) == 0; };
  register_base_path("");
  register_base_path("content/");
  register_base_path("other/");
  EXPECT_TRUE(df_base_path_in_image(0));
  EXPECT_TRUE(df_base_path_in_image(1));
  EXPECT_FALSE(df_base_path_in_image(2));
  EXPECT_FALSE(df_base_path_in_image(3));

  // The hook changes after the paths were registered, so the flags have to be recomputed before
  // they are checked.
  vromfs_mount_folder_has_prefix = nullptr;
  recompute_base_path_in_image();
  EXPECT_TRUE(df_base_path_in_image(0)) << "the empty base path always leads into images";
  EXPECT_FALSE(df_base_path_in_image(1));
}
