// What a job deletes stays on the file system of the folder it empties: a purify of the game folder
// and the clean-up of a cache folder leave whatever is mounted below them, and a game folder that is
// one mount of several file systems (an overlay) is the job's to clean as any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/testFiles.h"
#include "tools/gameMaker/gameMaker.h"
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

// The installed game copied into the lower layer of an overlay whose lower and upper layers are two
// tmpfs (as a live system or a container has them), with a stray file in each layer, and the overlay
// mounted over the game folder ($1), its layers below $2, in a private mount namespace of the run's
// own. The rest of the arguments run the updater; after it the merged view is copied out to $3, since
// the mounts end with the run. Exit code 97: no overlay can be mounted here; 98: the layers or the
// copy could not be written.
const char *const kOverlayScript = R"(G=$1 L=$2 O=$3; shift 3
mount -t tmpfs none "$L/lower" && mount -t tmpfs none "$L/upper" || exit 97
cp -a "$G/." "$L/lower/" && echo stray > "$L/lower/content/stray-lower.bin" || exit 98
mkdir "$L/upper/up" "$L/upper/up/bin" "$L/upper/work" && echo stray > "$L/upper/up/bin/stray-upper.bin" || exit 98
mount -t overlay overlay -o "lowerdir=$L/lower,upperdir=$L/upper/up,workdir=$L/upper/work" "$G" || exit 97
"$@"; rc=$?
cp -a "$G/." "$O/" || exit 98
exit $rc
)";

UpdaterRun runOnOverlay(const UpdaterServices &s, const std::vector<std::string> &args,
                        const std::string &layers, const std::string &out)
{
  for (const std::string &folder : {layers + "/lower", layers + "/upper", out})
    std::filesystem::create_directories(folder);
  const std::vector<std::string> wrapper = {"unshare",      "-m", "--propagation", "private", "/bin/sh", "-c",
                                            kOverlayScript, "sh", s.gameFolder(),  layers,    out};
  std::vector<std::string> all = {"-p",           "game", "-f",
                                  s.gameFolder(), "-pp",  "127.0.0.1:" + std::to_string(s.peerPort())};
  all.insert(all.end(), args.begin(), args.end());
  return UpdaterRun(s, all, {}, wrapper);
}

// A game folder that is an overlay of two tmpfs: its files show the devices of their layers while the
// overlay is one mount. A purify (-c) removes the stray of each layer and leaves every game file as it
// was; an uninstall (-un) removes the game's files. Before, each file was taken for a mount point:
// the purify ended 0 with "Leaving mount point ... as it is" for every game file and both strays still
// there.
TEST(UpdaterMountsTest, aGameFolderOnAnOverlayOfTwoFileSystemsIsPurifiedAndUninstalledAsAnyOther)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  {
    UpdaterRun install(
        s, {"-p", "game", "-f", s.gameFolder(), "-pp", "127.0.0.1:" + std::to_string(s.peerPort())});
    ASSERT_EQ(install.wait(), 0) << install.output();
  }
  const std::vector<SampleFile> files = sampleGameFiles(UpdaterServices::kGameSize, 1);

  const std::string purified = s.dir().file("purified");
  UpdaterRun purify = runOnOverlay(s, {"-c"}, s.dir().file("layers-c"), purified);
  const int code = purify.wait();
  if (code == 97 || (code == 1 && purify.err().find("unshare") != std::string::npos))
    GTEST_SKIP() << "no mount namespace or overlay of our own here: " << purify.err();
  ASSERT_EQ(code, 0) << purify.output();
  EXPECT_NE(purify.output().find("Stage: UPDATER_PURIFYING"), std::string::npos) << purify.output();
  EXPECT_EQ(purify.output().find("Leaving mount point"), std::string::npos) << purify.output();
  for (const char *stray : {"content/stray-lower.bin", "bin/stray-upper.bin"})
    EXPECT_FALSE(std::filesystem::exists(purified + "/" + stray)) << stray;
  for (const SampleFile &f : files)
    EXPECT_TRUE(test_files::read_file(purified + "/" + f.path) ==
                test_files::read_file(s.publishedFolder(1) + "/" + f.path))
        << f.path;

  const std::string uninstalled = s.dir().file("uninstalled");
  UpdaterRun uninstall = runOnOverlay(s, {"-un"}, s.dir().file("layers-un"), uninstalled);
  ASSERT_EQ(uninstall.wait(), 0) << uninstall.output();
  EXPECT_NE(uninstall.output().find("Uninstall complete"), std::string::npos) << uninstall.output();
  for (const SampleFile &f : files)
    EXPECT_FALSE(std::filesystem::exists(uninstalled + "/" + f.path)) << f.path;
}
} // namespace mounts_test
