// Staging the update archive and replacing the launcher's files: what an archive may contain, and a
// launcher folder that holds one whole version whichever move fails or whenever the process dies.
#include "pravel/updatingJob.h"

#include "launcher/client/pravel/updateFixtures.h"
#include "pravelTestSupport.h"

#include "support/testFiles.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"

#include <sys/stat.h>

using pravel::state;
using update_fixtures::make_zip;
using update_fixtures::snapshot;
using update_fixtures::ZipItem;
using FileStep = pravel::UpdatingJob::FileStep;

namespace
{
// A newer version that replaces two installed files, adds others, and adds folders.
const std::vector<ZipItem> NEW_VERSION = {{"hovlan", "launcher 2", 0755},
                                          {"data/config.blk", "config 2"},
                                          {"data/new.txt", "new"},
                                          {"plugins/a/b.so", "plugin"},
                                          {"plugins/c.so", "plugin c"}};

class DeployTest : public PravelTest
{
protected:
  DeployTest() { job_.initPaths(); }

  // Saves and unpacks the archive through the job's steps; the unpack result.
  bool stage(const std::vector<ZipItem> &items)
  {
    const std::string bytes = make_zip(items, scratch_.file("a.zip"));
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(job_.createFolders());
    EXPECT_TRUE(job_.saveZip(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    EXPECT_TRUE(job_.cleanUnpackFolder());
    return job_.unpackZip();
  }

  void write(const std::string &rel, const std::string &data)
  {
    ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(file(rel))));
    test_files::write_file(file(rel), data);
  }

  // An installed version and a staged newer one that replaces some files, adds others, and adds
  // folders.
  void installedAndStaged()
  {
    write("hovlan", "launcher 1");
    write("data/config.blk", "config 1");
    write("data/keep.txt", "kept");
    ASSERT_TRUE(stage(NEW_VERSION));
  }

  // The launcher folder without the staging folder.
  std::map<std::string, std::string> installed() { return snapshot(folder_.path(), {"update"}); }

  TestTempDir scratch_;
  pravel::UpdatingJob job_{"Pravel updating job", PRAVEL_JOB_RUNNING};
};

// Ends a deployment the way a killed process does: no further step runs.
struct Killed
{
};
} // namespace

TEST_F(DeployTest, entriesBecomeFilesFoldersAndDeletionMasks)
{
  ASSERT_TRUE(stage({{"dir/", ""},
                     {"empty", ""},
                     {"bin\\tool", "#!/bin/sh\n", 0750},
                     {"sub/.delete", "not a list here"},
                     {".delete", "old.dll\r\n\n  logs\\*.txt  \n"}}));
  EXPECT_TRUE(tsIsFolder(file("update/latest/dir")));
  ASSERT_TRUE(tsPathExists(file("update/latest/empty")));
  EXPECT_FALSE(tsIsFolder(file("update/latest/empty"))) << "a zero-length entry is an empty file";
  EXPECT_EQ(test_files::read_file(file("update/latest/sub/.delete")), "not a list here");
  EXPECT_FALSE(tsPathExists(file("update/latest/.delete")));
  EXPECT_EQ(job_.deletionMasks, (std::set<std::string>{"logs/*.txt", "old.dll"}));
  struct stat st;
  ASSERT_EQ(::stat(file("update/latest/bin/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0100, 0100u) << "the execute bit of the archive is kept";
}

TEST_F(DeployTest, namesThatLeaveTheLauncherFolderOrEnterTheStagingAreRefused)
{
  write("../outside-sentinel", "untouched");
  const std::string sentinel = tsPathGetParent(folder_.path()) + "/outside-sentinel";
  for (const char *name :
       {"../outside-sentinel", "a/../../outside-sentinel", "..\\outside-sentinel", "/tmp/abs", "\\abs",
        "C:/x", "c:x", "a//b", "update/bak/hovlan", "UPDATE/deploy.journal", "../"})
  {
    SCOPED_TRACE(name);
    const auto before = installed();
    EXPECT_FALSE(stage({{"fine.txt", "x"}, {name, "evil"}}));
    EXPECT_EQ(installed(), before);
    EXPECT_EQ(test_files::read_file(sentinel), "untouched");
  }
  ::unlink(sentinel.c_str());
}

TEST_F(DeployTest, deploymentReplacesFilesAndKeepsTheOldOnesInTheBackup)
{
  installedAndStaged();
  write("update/bak/stale.txt", "from an earlier run");
  ASSERT_TRUE(job_.deployFiles());
  EXPECT_EQ(test_files::read_file(file("hovlan")), "launcher 2");
  EXPECT_EQ(test_files::read_file(file("data/config.blk")), "config 2");
  EXPECT_EQ(test_files::read_file(file("data/keep.txt")), "kept");
  EXPECT_EQ(test_files::read_file(file("plugins/a/b.so")), "plugin");
  EXPECT_EQ(test_files::read_file(file("update/bak/hovlan")), "launcher 1");
  EXPECT_EQ(test_files::read_file(file("update/bak/data/config.blk")), "config 1");
  EXPECT_FALSE(tsPathExists(file("update/bak/stale.txt")));
  EXPECT_FALSE(tsPathExists(file("update/deploy.journal")));
  EXPECT_TRUE(tsListFiles(file("update/latest"), "*", true).empty());
}

TEST_F(DeployTest, failedMoveAtAnyPointPutsTheOldVersionBackExactly)
{
  installedAndStaged();
  const auto before = installed();
  // Two files are backed up and five moved in: seven steps.
  const int moves = 7;
  for (int failAt = 1; failAt <= moves; failAt++)
  {
    SCOPED_TRACE(failAt);
    ASSERT_TRUE(stage(NEW_VERSION));
    int n = 0;
    job_.fileStepHook = [&](FileStep step, const std::string &, const std::string &)
    { return step == FileStep::MoveBack || ++n != failAt; };
    EXPECT_FALSE(job_.deployFiles());
    EXPECT_EQ(installed(), before);
    EXPECT_FALSE(tsPathExists(file("update/deploy.journal")));
  }
  EXPECT_TRUE(log_.contains("Restoring old files"));

  // The same deployment without a failure makes exactly those moves.
  ASSERT_TRUE(stage(NEW_VERSION));
  int made = 0;
  job_.fileStepHook = [&](FileStep, const std::string &, const std::string &)
  {
    made++;
    return true;
  };
  EXPECT_TRUE(job_.deployFiles());
  EXPECT_EQ(made, moves);
}

TEST_F(DeployTest, deploymentKilledAtAnyPointLeavesWholeFilesAndIsUndoneAtTheNextStart)
{
  // Deploys into a fresh launcher folder, stopped (by a throw, as a killed process stops) before the
  // killAt-th file step; 0 runs it whole. The folder's files before and after.
  auto deploy = [&](TestTempDir &launcher, int killAt)
  {
    state().launcherFolder = launcher.path();
    pravel::UpdatingJob job("Pravel updating job", PRAVEL_JOB_RUNNING);
    job.initPaths();
    EXPECT_TRUE(tsCreateFolderTree(launcher.file("data")));
    test_files::write_file(launcher.file("hovlan"), "launcher 1");
    test_files::write_file(launcher.file("data/config.blk"), "config 1");
    auto before = snapshot(launcher.path(), {"update"});
    const std::string bytes = make_zip(NEW_VERSION, scratch_.file("a.zip"));
    EXPECT_TRUE(job.createFolders());
    EXPECT_TRUE(job.saveZip(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    EXPECT_TRUE(job.unpackZip());
    int n = 0;
    job.fileStepHook = [&](FileStep, const std::string &, const std::string &)
    {
      if (++n == killAt) throw Killed{};
      return true;
    };
    if (killAt)
      EXPECT_THROW(job.deployFiles(), Killed);
    else
      EXPECT_TRUE(job.deployFiles());
    return std::make_pair(before, snapshot(launcher.path(), {"update"}));
  };
  TestTempDir whole;
  const auto newVersion = deploy(whole, 0).second;

  for (int killAt = 1; killAt <= 7; killAt++)
  {
    SCOPED_TRACE(killAt);
    TestTempDir launcher;
    const auto [before, now] = deploy(launcher, killAt);
    EXPECT_TRUE(tsPathExists(launcher.file("update/deploy.journal")));
    // Each path holds its old or its new file, whole, and none is missing: the launcher can start.
    for (const auto &[rel, file] : now)
    {
      const auto old = before.find(rel), fresh = newVersion.find(rel);
      EXPECT_TRUE((old != before.end() && old->second == file) ||
                  (fresh != newVersion.end() && fresh->second == file))
          << rel;
    }
    for (const auto &entry : before) EXPECT_TRUE(now.count(entry.first)) << entry.first;

    pravel::UpdatingJob next("Pravel updating job", PRAVEL_JOB_RUNNING);
    next.initPaths();
    next.recoverInterruptedDeploy();
    EXPECT_EQ(snapshot(launcher.path(), {"update"}), before);
    EXPECT_FALSE(tsPathExists(launcher.file("update/deploy.journal")));
  }
  EXPECT_TRUE(log_.anyContains("Found an interrupted update of the launcher files"));
}

TEST_F(DeployTest, tamperedJournalRestoresNothing)
{
  write("update/deploy.journal", "d5:addedl15:../../etc/xxxxxe7:foldersle8:replacedlee");
  write("hovlan", "launcher 1");
  const auto before = installed();
  job_.recoverInterruptedDeploy();
  EXPECT_EQ(installed(), before);
  EXPECT_FALSE(tsPathExists(file("update/deploy.journal")));
  EXPECT_TRUE(log_.anyContains("the old files cannot be restored"));
}
