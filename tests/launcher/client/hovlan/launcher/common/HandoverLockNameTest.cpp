#include "hovlan/launcher/common/handoverContract.h"

#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// The launcher and tresk name a folder's locks each from its own path to the folder: every path to the
// same folder must give the same names, another folder other ones.
TEST(HandoverLockNameTest, namesFollowTheFolderNotThePath)
{
  TestTempDir dir;
  ASSERT_EQ(mkdir(dir.file("launcher").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("copy").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir.file("launcher").c_str(), dir.file("link").c_str()), 0);

  const std::string folder = handover::launcher_folder_lock_name(dir.file("launcher"));
  const std::string replacing = handover::launcher_replacement_lock_name(dir.file("launcher"));
  EXPECT_FALSE(folder.empty());
  EXPECT_NE(folder, replacing);
  for (const std::string &samePath : {dir.file("link"), dir.file("launcher/"), dir.file("copy/../launcher")})
  {
    SCOPED_TRACE(samePath);
    EXPECT_EQ(handover::launcher_folder_lock_name(samePath), folder);
    EXPECT_EQ(handover::launcher_replacement_lock_name(samePath), replacing);
  }
  EXPECT_NE(handover::launcher_folder_lock_name(dir.file("copy")), folder);

  // A folder that cannot be examined gives no name (no lock is taken then), never one shared by all.
  FILE *file = fopen(dir.file("file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  for (const std::string &unusable : {dir.file("missing"), std::string(), dir.file("file")})
  {
    SCOPED_TRACE(unusable);
    EXPECT_EQ(handover::launcher_folder_lock_name(unusable), "");
  }
}
