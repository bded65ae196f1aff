// The per-project thread that empties the game folder's ".obsolete" sub-folder.
#include "tessor2/downloader/TsdClearObsolete.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "support/net/TestTempDir.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using tstest::writeFile;

TEST(ClearObsoleteTest, emptiesTheObsoleteFolderAndNothingElse)
{
  struct Case
  {
    const char *what;
    std::vector<std::string> obsolete; // files below .obsolete
    bool linkOutside;                  // plus a link in .obsolete to a file outside it
  };
  const Case cases[] = {
    {"no .obsolete folder", {}, false},
    {"files and a sub-folder", {"a.exe.123", "b.dll.7", "sub/c.pak.99"}, false},
    {"a link to a file outside", {"a.exe.1"}, true},
  };
  for (const Case &c : cases)
  {
    TestTempDir dir;
    const std::string game = dir.file("game");
    writeFile(game + "/keep.bin", "game file");
    for (const std::string &f : c.obsolete)
    {
      ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(game + "/.obsolete/" + f)));
      writeFile(game + "/.obsolete/" + f, "old");
    }
    if (c.linkOutside)
    {
      ASSERT_EQ(symlink((game + "/keep.bin").c_str(), (game + "/.obsolete/link").c_str()), 0);
    }

    TsLogCapture log;
    {
      TsdClearObsolete cleaner(game);
      ASSERT_TRUE(cleaner.start());
      ASSERT_TRUE(cleaner.waitFinished(10000)) << c.what;
    }
    EXPECT_TRUE(tsListFiles(game + "/.obsolete", "*.*", true).empty()) << c.what;
    EXPECT_TRUE(tsPathExists(game + "/keep.bin")) << c.what;
    for (const std::string &f : c.obsolete)
      EXPECT_TRUE(log.contains("Obsolete " + game + "/.obsolete/" + f + " removed")) << c.what;
    EXPECT_TRUE(log.contains("Thread \"Clear .obsolete\" started")) << c.what;
  }
}

TEST(ClearObsoleteTest, destroyingTheCleanerWaitsForItsThread)
{
  TestTempDir dir;
  const std::string game = dir.file("game");
  for (int i = 0; i < 200; ++i) writeFile(game + "/.obsolete/f" + std::to_string(i), "x");
  auto cleaner = std::make_unique<TsdClearObsolete>(game);
  ASSERT_TRUE(cleaner->start());
  cleaner.reset(); // stops it at the next file, or it has finished
  // Whatever was left, the thread no longer touches the folder: the test can remove it safely.
  const size_t left = tsListFiles(game + "/.obsolete", "*.*", true).size();
  EXPECT_LE(left, 200u);
  EXPECT_EQ(tsListFiles(game + "/.obsolete", "*.*", true).size(), left);
}
} // namespace
