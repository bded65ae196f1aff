// The temporary files that killed writes leave in the agent's folders.
#include "agentFixture.h"

#include "hovlan/agentSupport/tsAgent.h"

#include "support/testFiles.h"
#include "tessor2/base/tsFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class AgentTemporariesTest : public AgentFixture
{
};

TEST_F(AgentTemporariesTest, onlyTheTemporariesOfTheSettingsAndTargetFilesAreRemoved)
{
  const std::string data = dir_ / "data/Vornak/VnAgent";
  std::filesystem::create_directories(targetsFolder());
  struct Case
  {
    std::string path;
    bool removed;
  } cases[] = {
      {data + "/vnagent.blk.tmpK1ll3d", true},
      {targetsFolder() + "/0123abcd.blk.tmpZ9y8X7", true},
      {data + "/vnagent.blk", false},
      {targetsFolder() + "/0123abcd.blk", false},
      {data + "/vnagent.blk.tmpK1ll3", false}, // not a temporary's name
      {data + "/other.blk.tmpK1ll3d", false},  // of another file
      {targetsFolder() + "/notes.txt.tmpZ9y8X7", false},
      {data + "/targets.tmpZ9y8X7", false},
  };
  for (const Case &c : cases) test_files::write_file(c.path, "x");
  // Only files: a folder or a link with such a name stays.
  ASSERT_EQ(mkdir((data + "/vnagent.blk.tmpF0ld3r").c_str(), 0700), 0);
  ASSERT_EQ(symlink("vnagent.blk", (data + "/vnagent.blk.tmpL1nk00").c_str()), 0);

  ASSERT_TRUE(tsAgentRemoveTemporaries());
  for (const Case &c : cases)
  {
    EXPECT_EQ(!tsPathExists(c.path), c.removed) << c.path;
    EXPECT_EQ(log_.contains("Removed temporary file " + c.path), c.removed) << c.path;
  }
  struct stat st;
  EXPECT_EQ(lstat((data + "/vnagent.blk.tmpF0ld3r").c_str(), &st), 0);
  EXPECT_EQ(lstat((data + "/vnagent.blk.tmpL1nk00").c_str(), &st), 0);
}
} // namespace
