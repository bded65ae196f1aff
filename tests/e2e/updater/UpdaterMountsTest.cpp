// What a job deletes stays on the file system of the folder it empties: a purify of the game folder
// and the clean-up of a cache folder leave whatever is mounted below them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/testFiles.h"
#include "updaterServices.h"

namespace mounts_test
{
// A first install with purify (-c) and a cache folder (-cf), run in a private mount namespace of its
// own where a fake home folder is bind-mounted inside the game folder and inside the cache folder, and
// the games folder (with a sibling game) inside the game folder. The purify and the clean-up delete
// what is theirs (a stray file of the game, the cache's contents), leave the mounted folders whole and
// log each mount point they leave. Before, the purify emptied the home and the sibling game through the
// bind mounts ("File to clean: .../homemnt/diary.txt"), and the clean-up emptied the home too.
TEST(UpdaterMountsTest, purifyAndCacheCleanUpLeaveWhatIsMountedBelowTheirFolders)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  const std::string home = s.dir().file("home"), games = s.dir().file("Games"), cache = s.dir().file("cache");
  const std::string game = s.gameFolder();
  std::filesystem::create_directories(home + "/docs");
  test_files::write_file(home + "/diary.txt", "dear diary");
  test_files::write_file(home + "/docs/letter.txt", "a letter");
  std::filesystem::create_directories(games + "/other");
  test_files::write_file(games + "/other/other.bin", "another game");
  for (const std::string &mountPoint : {game + "/homemnt", game + "/parentmnt", cache + "/homemnt"})
    std::filesystem::create_directories(mountPoint);
  test_files::write_file(game + "/stray.txt", "not the game's");
  test_files::write_file(cache + "/old.bin", "cached");

  // The mounts exist only in the namespace of the updater's run: nothing leaks to the machine.
  const std::vector<std::string> wrapper = {
      "unshare",
      "-m",
      "--propagation",
      "private",
      "/bin/sh",
      "-c",
      "mount --bind \"$1\" \"$2\" && mount --bind \"$3\" \"$4\" && mount --bind \"$1\" \"$5\" && shift 5 && "
      "exec \"$@\"",
      "sh",
      home,
      game + "/homemnt",
      games,
      game + "/parentmnt",
      cache + "/homemnt"};
  UpdaterRun run(
      s, {"-p", "game", "-f", game, "-c", "-cf", cache, "-pp", "127.0.0.1:" + std::to_string(s.peerPort())},
      {"HOME=" + home}, wrapper);
  const int code = run.wait();
  if (code == 1 && run.err().find("unshare") != std::string::npos)
    GTEST_SKIP() << "no mount namespace of our own here: " << run.err();
  ASSERT_EQ(code, 0) << run.output();
  const std::string output = run.output();
  EXPECT_NE(output.find("Stage: UPDATER_PURIFYING"), std::string::npos) << output;
  for (const std::string &mountPoint : {game + "/homemnt", game + "/parentmnt", cache + "/homemnt"})
    EXPECT_NE(output.find("Leaving mount point " + mountPoint + " as it is"), std::string::npos)
        << mountPoint << "\n"
        << output;
  EXPECT_EQ(output.find("homemnt/diary.txt"), std::string::npos) << output;

  EXPECT_EQ(test_files::read_file(home + "/diary.txt"), "dear diary");
  EXPECT_EQ(test_files::read_file(home + "/docs/letter.txt"), "a letter");
  EXPECT_EQ(test_files::read_file(games + "/other/other.bin"), "another game");
  // What the purify and the clean-up own went, and the game is whole.
  EXPECT_FALSE(std::filesystem::exists(game + "/stray.txt"));
  EXPECT_FALSE(std::filesystem::exists(cache + "/old.bin"));
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
}
} // namespace mounts_test
