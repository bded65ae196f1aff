/*
 * Runs patch_update_game_resources on a temporary copy of an installed game and compares packs,
 * header image, log lines and progress with fixture files. Each test patches its own copy, so
 * hashes of the folder taken before and after show whether a refused, cancelled or dry run wrote
 * anything. The call returns the reused share in percent, 0 when it is refused and -1 when it is
 * cancelled. The counters are parsed back from the results log, so its wording is part of what is
 * tested. Failed renames are produced through a global function pointer, which the fixture puts
 * back after each test.
 */
#include "respatchFixtures.h"

#include "gameLibs/gameResPatcher/internal/packRebuild.h"
#include "vnfs/guard.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

using namespace respatch_test;
namespace fs = std::filesystem;

namespace
{
// The six numbers of the results log: GRP and DxP total, reused, identical.
struct Counters
{
  // A count starts at -1 so that one that was not parsed cannot pass for a real 0.
  long long v[6] = {-1, -1, -1, -1, -1, -1};
  bool operator==(const Counters &o) const { return std::equal(v, v + 6, o.v); }
};

// googletest finds this by argument lookup, so it has to stay in the namespace of Counters.
// Failures then show the six numbers instead of raw bytes.
void PrintTo(const Counters &c, std::ostream *os)
{
  for (long long x : c.v) *os << x << ' ';
}

Counters expected_counters()
{
  Counters c;
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns one.
  EXPECT_EQ(sscanf(read_file(fixture("expected/counters.txt")).c_str(), "%lld %lld %lld %lld %lld %lld",
                   &c.v[0], &c.v[1], &c.v[2], &c.v[3], &c.v[4], &c.v[5]),
            6);
  return c;
}

class GameResPatcherTest : public RespatchTest
{
protected:
  void TearDown() override
  {
    // The pointer is shared by the whole process; a replacement left in place would make renames
    // fail in later tests.
    respatch_internal::rename_into_place = vnfs::rename_over;
    RespatchTest::TearDown();
  }

  int patch(const std::string &root, const std::string &image, bool dry_run = false,
            const char *mount = "res", IGameResPatchProgressBar *pbar = nullptr)
  {
    // The image is handed over as memory and stays alive until the patch call has returned.
    const std::string img = read_file(fixture(image));
    return patch_update_game_resources(root.c_str(), img.data(), int(img.size()), mount, pbar, dry_run);
  }

  // Counters from the results log line.
  Counters results() const
  {
    Counters c;
    const std::string t = log.text();
    // This finds the first results line in the log, so a test that patches twice has to clear the
    // log before it reads the second result. If either line is absent, all six values stay at -1
    // and match no real result.
    const size_t grp = t.find("GRP (total/reused/ident)"), dxp = t.find("DxP (total/reused/ident)");
    if (grp == std::string::npos || dxp == std::string::npos) return c;
    sscanf(t.c_str() + grp, "GRP (total/reused/ident) %lld / %lld / %lld", &c.v[0], &c.v[1], &c.v[2]);
    sscanf(t.c_str() + dxp, "DxP (total/reused/ident) %lld / %lld / %lld", &c.v[3], &c.v[4], &c.v[5]);
    return c;
  }

  // Every pack of the game as expected/ holds it (the packs of a real v1 -> v2 run).
  void expectPatchedPacks(const std::string &game)
  {
    // The walk covers the expected packs, so additional files in the game folder are not noticed
    // here.
    for (const auto &e : fs::recursive_directory_iterator(fixture("expected/res")))
    {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), fixture("expected/res")).string();
      // Compared inside EXPECT_TRUE so that a difference prints the pack's name and not two binary
      // files.
      EXPECT_TRUE(read_file(game + "/res/" + rel) == read_file(e.path().string())) << rel;
    }
  }

  static std::vector<std::string> leftovers(const std::string &game)
  {
    std::vector<std::string> out;
    // A pack is written to its own name plus ".1" and then renamed, so "a.grp.1" has the extension
    // ".1". One that is still there after a run was not cleaned up.
    for (const auto &e : fs::recursive_directory_iterator(game))
      if (e.path().extension() == ".1") out.push_back(e.path().string());
    return out;
  }
};

TEST_F(GameResPatcherTest, newVersionRebuildsChangedPacksFromTheInstalledOnes)
{
  const std::string game = copyFixture("game");
  RecordingBar bar;
  const int reuse = patch(game, "v2.vromfs.bin", false, "res", &bar);

  expectPatchedPacks(game);
  EXPECT_EQ(read_file(game + "/res/grp_hdr.vromfs.bin"), read_file(fixture("v2.vromfs.bin")));
  EXPECT_EQ(leftovers(game), std::vector<std::string>{});

  const Counters c = expected_counters();
  EXPECT_EQ(results(), c) << log.text();
  // Reused and identical bytes both count as kept. With a total of 300 and 200 kept the result is
  // 66, as the integer division drops the fraction.
  const long long total = c.v[0] + c.v[3], kept = c.v[1] + c.v[2] + c.v[4] + c.v[5];
  EXPECT_EQ(reuse, int(kept * 100 / total));
  EXPECT_TRUE(log.contains("FILES UPDATED\n"));

  // Where the data came from.
  const std::string res = game + "/res/";
  // Data can come from another installed pack ("moved"), from the new version ("new"), or stay
  // where it is when the whole pack is identical ("skipping").
  for (const std::string &line : std::vector<std::string>{
           "moved res: b2  sz=33\n", "moved res: moved  sz=64\n", "moved res: moved2  sz=51\n",
           "new res: sz=25\n", "new res: sz=20\n", "moved tex: wander  sz=44\n", "new tex: sz=50\n",
           "skipping identical " + res + "grp/c.grp\n", "skipping identical " + res + "tex/t3.dxp.bin\n",
           "loaded 4 grp(s) and 4 dxp(s) from " + res + "resPacks.blk\n"})
    EXPECT_TRUE(log.contains(line)) << line << log.text();
  EXPECT_FALSE(log.contains("moved tex: grass")) << "found in its own pack";

  // Stages in order, progress within each from 0 to 1000, never backwards.
  EXPECT_EQ(bar.stages, (std::vector<int>{0, 1, 2, 3}));
  // Stage 1 handles the GRP packs and stage 2 the textures, and both start their progress anew.
  for (int s : {1, 2})
  {
    const std::vector<int> &p = bar.progress[size_t(s)];
    ASSERT_FALSE(p.empty()) << s;
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << s;
    EXPECT_GE(p.front(), 0);
    EXPECT_EQ(p.back(), 1000) << s;
  }
}

TEST_F(GameResPatcherTest, identicalImageReusesEveryPack)
{
  const std::string game = copyFixture("game");
  const auto before = tree_sha256(game);
  EXPECT_EQ(patch(game, "v1.vromfs.bin"), 100);
  EXPECT_EQ(tree_sha256(game), before) << "every pack skipped; the header image rewritten unchanged";
  const Counters c = results();
  // An identical pack is counted apart from a rebuilt one: the reused counts are 0 while the
  // identical counts equal the totals.
  EXPECT_EQ(c.v[1] + c.v[4], 0) << "nothing rebuilt";
  EXPECT_EQ(c.v[2], c.v[0]);
  EXPECT_EQ(c.v[5], c.v[3]);
  EXPECT_TRUE(log.contains("Reuse    (GRP/DxP/total)  100% / 100% / 100%\n")) << log.text();
  EXPECT_TRUE(log.contains("Download (GRP+DxP=total)            0 +           0 =           0\n"))
      << log.text();
}

TEST_F(GameResPatcherTest, dryRunReportsTheRealCountersAndChangesNoFile)
{
  const std::string game = copyFixture("game");
  const auto before = tree_sha256(game);
  const int reuse = patch(game, "v2.vromfs.bin", true);
  EXPECT_EQ(tree_sha256(game), before);
  // Matching counters mean that the dry run makes the same choice for each piece of data as the
  // real run, without writing the packs.
  EXPECT_EQ(results(), expected_counters()) << log.text();
  EXPECT_TRUE(log.contains("patch_update_game_resources [DRY RUN]\n    root=<" + game + ">")) << log.text();
  EXPECT_TRUE(log.contains("NO DATA CHANGED\n"));

  log.clear();
  // This works on the same folder, which the dry run must have left in its first state for the
  // percentages to agree.
  EXPECT_EQ(patch(game, "v2.vromfs.bin"), reuse) << "the real run reports what the dry run said";
}

TEST_F(GameResPatcherTest, dryRunDeletesOnlyStaleTemporaryFilesOfIdenticalPacks)
{
  const std::string game = copyFixture("game");
  // c.grp is the same in both versions and a.grp is not. The leftover beside the identical pack is
  // removed even in a dry run, while the one beside a pack that would be rebuilt is not touched.
  write_file(game + "/res/grp/c.grp.1", "stale");
  write_file(game + "/res/grp/a.grp.1", "stale");
  patch(game, "v2.vromfs.bin", true);
  EXPECT_FALSE(fs::exists(game + "/res/grp/c.grp.1"));
  EXPECT_EQ(read_file(game + "/res/grp/a.grp.1"), "stale");
}

TEST_F(GameResPatcherTest, cancelInTheTextureStageKeepsTheOldHeaderImage)
{
  const std::string game = copyFixture("game");
  RecordingBar bar;
  bar.cancelIn(2, 3); // before t1, its first texture and second texture; then cancelled
  EXPECT_EQ(patch(game, "v2.vromfs.bin", false, "res", &bar), -1);
  EXPECT_EQ(bar.stages, (std::vector<int>{0, 1, 2}));
  // The GRP stage had finished, so its packs are already the new ones. The textures are all old,
  // including t1, which was in progress when the cancel came.
  for (const char *grp : {"a.grp", "b.grp", "c.grp", "n.grp"})
    EXPECT_EQ(read_file(game + "/res/grp/" + grp), read_file(fixture("expected/res/grp/") + grp)) << grp;
  for (const char *tex : {"t1.dxp.bin", "t2.dxp.bin", "old1.dxp.bin"})
    EXPECT_EQ(read_file(game + "/res/tex/" + tex), read_file(fixture("game/res/tex/") + tex)) << tex;
  EXPECT_EQ(leftovers(game), std::vector<std::string>{});
  // The header image is replaced after the packs. While the old one is in place, the next run
  // still sees an unfinished patch, as the second half of this test shows.
  EXPECT_EQ(read_file(game + "/res/grp_hdr.vromfs.bin"), read_file(fixture("v1.vromfs.bin")));
  EXPECT_FALSE(log.contains("results"));

  // The next run starts from the old image again and completes the patch.
  log.clear();
  EXPECT_GT(patch(game, "v2.vromfs.bin"), 0);
  expectPatchedPacks(game);
}

TEST_F(GameResPatcherTest, cancelWhileLoadingTheListsChangesNothing)
{
  const std::string game = copyFixture("game");
  const auto before = tree_sha256(game);
  RecordingBar bar;
  bar.cancelIn(0, 2);
  EXPECT_EQ(patch(game, "v2.vromfs.bin", false, "res", &bar), -1);
  // A cancel while loading logs the same line as a list that cannot be loaded; the return value
  // tells them apart, -1 here and 0 for a failure.
  EXPECT_TRUE(log.contains("[E] can't load old packs\n")) << log.text();
  EXPECT_EQ(tree_sha256(game), before);
}

TEST_F(GameResPatcherTest, headerImageInTheOldLayoutIsConverted)
{
  const std::string game = copyFixture("oldlayout");
  EXPECT_GT(patch(game, "v2.vromfs.bin"), 0);
  expectPatchedPacks(game);
  // The old layout matters for reading only: the installed image ends up as exactly the bytes that
  // were passed in.
  EXPECT_EQ(read_file(game + "/res/grp_hdr.vromfs.bin"), read_file(fixture("v2.vromfs.bin")));
}

TEST_F(GameResPatcherTest, otherResourceFolderIsMountedAtItselfAndAnEmptyStageIsComplete)
{
  const std::string game = copyFixture("dlc");
  RecordingBar bar;
  EXPECT_GT(patch(game, "dlc_v2.vromfs.bin", false, "dlc1", &bar), 0);
  EXPECT_EQ(read_file(game + "/dlc1/grp/x.grp"), read_file(fixture("dlc_expected.grp")));
  EXPECT_EQ(read_file(game + "/dlc1/grp_hdr.vromfs.bin"), read_file(fixture("dlc_v2.vromfs.bin")));
  EXPECT_TRUE(log.contains("loaded 1 grp(s) and 1 dxp(s) from " + game + "/dlc1/resPacks.blk\n"))
      << log.text();
  // The only texture pack holds no bytes at all: its stage ends at 1000 and its reuse counts as 100%.
  EXPECT_EQ(bar.progress[2], std::vector<int>{1000});
  // The reuse line lists GRP, DxP and total in this order, so the value between two slashes is
  // that of the textures. With a total of 0 bytes there is no quotient to form, and the share is
  // taken as 100%.
  EXPECT_TRUE(log.contains(" / 100% / ")) << log.text();
}

TEST_F(GameResPatcherTest, relativeGameFolderIsTakenFromTheWorkingFolder)
{
  copyFixture("game");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  const int reuse = patch("game", "v2.vromfs.bin");
  // The working folder belongs to the whole process, so it is restored before the result is
  // checked and a failed check cannot leave later tests in a temporary folder.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_GT(reuse, 0);
  expectPatchedPacks(tmp.file("game"));
}

TEST_F(GameResPatcherTest, unloadableImagesOrRefusedArgumentsChangeNothing)
{
  const std::string game = copyFixture("game");
  const auto before = tree_sha256(game);
  const std::string v2 = read_file(fixture("v2.vromfs.bin"));

  EXPECT_EQ(patch_update_game_resources(game.c_str(), "junk!", 5), 0);
  EXPECT_TRUE(log.contains("[E] failed to load new VROMFS ptr=")) << log.text();
  EXPECT_EQ(patch_update_game_resources(game.c_str(), nullptr, 0), 0);

  log.clear();
  // A missing old image is only a warning in the log, yet the call still gives up and returns 0.
  EXPECT_EQ(patch_update_game_resources(game.c_str(), v2.data(), int(v2.size()), "res", nullptr, false,
                                        "missing.vromfs.bin"),
            0);
  EXPECT_TRUE(log.contains("[W] failed to load old VROMFS " + game + "/res/missing.vromfs.bin\n"))
      << log.text();

  log.clear();
  // An installed image without a resource list.
  EXPECT_EQ(patch_update_game_resources(game.c_str(), v2.data(), int(v2.size()), "res", nullptr, false,
                                        "grp_hdr.vromfs.bin", "nolist.blk"),
            0);
  EXPECT_TRUE(log.contains("[E] can't load old packs\n")) << log.text();

  // One path climbs out at once, one is absolute, and "res/../../x" begins inside the folder and
  // leaves it later, so checking only the start would not be enough.
  for (const char *mount : {"../res", "/res", "res/../../x"})
  {
    // Without this the message of the previous path would satisfy the check for the next one.
    log.clear();
    EXPECT_EQ(patch(game, "v2.vromfs.bin", false, mount), 0) << mount;
    EXPECT_TRUE(log.contains("[E] patch_update_game_resources: refused arguments\n")) << mount;
  }
  EXPECT_EQ(patch_update_game_resources(nullptr, v2.data(), int(v2.size())), 0);
  EXPECT_EQ(patch_update_game_resources(game.c_str(), v2.data(), int(v2.size()), "res", nullptr, false,
                                        "../grp_hdr.vromfs.bin"),
            0);
  // One comparison at the end covers all the calls above, since none of them may change a file.
  EXPECT_EQ(tree_sha256(game), before);
}

TEST_F(GameResPatcherTest, packThatCannotBeWrittenKeepsItsOldFile)
{
  const std::string game = copyFixture("game");
  const std::string b = game + "/res/grp/b.grp", a = game + "/res/grp/a.grp";
  // b's temporary file lands on a full disk; a's temporary file cannot be created at all.
  fs::create_symlink("/dev/full", b + ".1");
  // A directory of that name makes opening the temporary file for writing fail, whereas the link
  // to /dev/full opens normally and fails when data is written.
  fs::create_directory(a + ".1");
  EXPECT_GT(patch(game, "v2.vromfs.bin"), 0);

  EXPECT_EQ(read_file(b), read_file(fixture("game/res/grp/b.grp")));
  // Looks at the link itself; a plain exists() would follow it to /dev/full.
  EXPECT_FALSE(fs::exists(fs::symlink_status(b + ".1")));
  EXPECT_TRUE(log.contains("[E] failed to rebuild " + b + ": ")) << log.text();
  EXPECT_EQ(read_file(a), read_file(fixture("game/res/grp/a.grp")));
  EXPECT_TRUE(log.contains("[E] failed to create temp: " + a + ".1\n")) << log.text();
  // The other packs are rebuilt, and the counters leave out what was not written.
  for (const char *other : {"grp/n.grp", "tex/t1.dxp.bin", "tex/old1.dxp.bin"})
    EXPECT_EQ(read_file(game + "/res/" + other), read_file(fixture("expected/res/") + other)) << other;
  // v[1] is the reused GRP size, which lacks the data of a and b because neither was put in place.
  EXPECT_LT(results().v[1], expected_counters().v[1]);
}

TEST_F(GameResPatcherTest, failedRenameKeepsTheOldPack)
{
  const std::string game = copyFixture("game");
  respatch_internal::rename_into_place = [](const char *from, const char *to)
  {
    // Only the second texture pack and the header image are hit, so the remaining packs show that
    // one failed rename does not stop the run.
    if (strstr(to, "t2.dxp.bin") || strstr(to, "grp_hdr"))
    {
      // The error log ends with the reason for the failure, so the replacement sets errno as the
      // system call would.
      errno = EBUSY;
      return -1;
    }
    return ::rename(from, to);
  };
  EXPECT_GT(patch(game, "v2.vromfs.bin"), 0);
  const std::string t2 = game + "/res/tex/t2.dxp.bin";
  EXPECT_EQ(read_file(t2), read_file(fixture("game/res/tex/t2.dxp.bin")));
  EXPECT_TRUE(log.contains("[E] failed to rename " + t2 + ".1 to " + t2 + ": ")) << log.text();
  // With the new image not in place the folder still counts as the old version, even though some
  // packs are already new. The temporary files of both failed renames are removed.
  EXPECT_EQ(read_file(game + "/res/grp_hdr.vromfs.bin"), read_file(fixture("v1.vromfs.bin")));
  EXPECT_EQ(leftovers(game), std::vector<std::string>{});
  EXPECT_EQ(read_file(game + "/res/tex/t1.dxp.bin"), read_file(fixture("expected/res/tex/t1.dxp.bin")));
}
} // namespace
