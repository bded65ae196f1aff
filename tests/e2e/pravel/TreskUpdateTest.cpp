// tresk updating a launcher folder from an HTTPS double of the update service: the whole hand-over to
// the post-install instance and the restarted launcher, refused archives, and a run killed mid-way.
#include "treskFixture.h"

#include "launcher/client/pravel/updateFixtures.h"

#include "support/net/TestCa.h"
#include "support/net/TestHttpServer.h"
#include "support/testFiles.h"

#include <sys/stat.h>

using update_fixtures::make_zip;
using update_fixtures::snapshot;
using update_fixtures::ZipItem;

namespace
{
// A stand-in launcher: records its arguments and working folder in "<its path>.record".
const char *const STAND_IN =
    "#!/bin/sh\n"
    "{ echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done; } > \"$0.tmp\"\n"
    "mv \"$0.tmp\" \"$0.record\"\n";

class TreskUpdateTest : public TreskTest
{
protected:
  TreskUpdateTest()
  {
    extraEnv_ = {"VORNAK_LAUNCHER_UPDATE_HOST=127.0.0.1:" + std::to_string(server_.port()),
                 "VORNAK_LAUNCHER_UPDATE_CA_BUNDLE=" + TestCa::shared().caFile(), "HOME=" + home_.path()};
    write("hovlan", "launcher 1.0");
    write("data/config.blk", "config 1.0");
  }

  // The post-install instances are no children of the test: wait (bounded) until every tresk that wrote
  // a log here has ended. The pid is the last part of a log file's name.
  ~TreskUpdateTest() override
  {
    for (const std::string &file : tsListFiles(dir_.file(".pravel_logs"), "*.txt", false))
    {
      const std::string stem = tsPathRemoveExtension(file);
      const pid_t pid = pid_t(atoi(stem.substr(stem.rfind('_') + 1).c_str()));
      for (int waited = 0; pid > 0 && ::kill(pid, 0) == 0 && waited < 10000; waited += 10) tsSleep(10);
    }
  }

  void write(const std::string &rel, const std::string &data, mode_t mode = 0644)
  {
    ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(dir_.file(rel))));
    test_files::write_file(dir_.file(rel), data);
    ::chmod(dir_.file(rel).c_str(), mode);
  }

  void serve(const std::string &version, const std::string &archive)
  {
    server_.reply("/launcher/version.php", {.body = version});
    server_.reply("/launcher/update.php", {.body = archive});
  }

  std::string zip(const std::vector<ZipItem> &items) { return make_zip(items, scratch_.file("a.zip")); }

  // The launcher folder as installed: without the staging, the logs, the markers and the test's own files.
  std::map<std::string, std::string> installed()
  {
    return snapshot(dir_.path(),
                    {"update", ".pravel_logs", "runtime", "stderr", "pravel.failed", "launcher_restart.rq"});
  }

  // Waits (bounded) until the log folder holds text, e.g. the end of a post-install instance.
  bool waitForLog(const std::string &text, int count = 1)
  {
    for (int waited = 0; waited < 20000; waited += 20)
    {
      const std::string logs = allLogs();
      int found = 0;
      for (size_t at = logs.find(text); at != std::string::npos; at = logs.find(text, at + 1)) found++;
      if (found >= count) return true;
      tsSleep(20);
    }
    return false;
  }

  // Waits (bounded) until the file exists, e.g. the record of a started stand-in.
  bool waitForFile(const std::string &rel)
  {
    for (int waited = 0; !exists(rel) && waited < 10000; waited += 10) tsSleep(10);
    return exists(rel);
  }

  TestHttpServer server_{TestCa::shared()};
  TestTempDir home_;
  TestTempDir scratch_;
};
} // namespace

TEST_F(TreskUpdateTest, newerVersionIsInstalledAndTheLauncherRestartedByTheFreshInstance)
{
  write("old.dll", "obsolete");
  const std::string menuEntry = home_.file(".local/share/applications/vornak.desktop");
  ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(menuEntry)));
  test_files::write_file(menuEntry, "[Desktop Entry]\nType=Application\nName=Vornak\nExec=" +
                                        dir_.file("hovlan") + " -background\n");
  serve("2.0\n", zip({{"bin/hovlan", STAND_IN, 0755},
                      {"data/config.blk", "config 2.0"},
                      {"package.blk", "gui_app_path:t=\"bin/hovlan\"\nremove{ a:t=\"old.dll\" }\n"
                                      "shortcut_rel_path:t=\"vornak.lnk\"\n"}}));

  EXPECT_EQ(run({"-appid", "game", "-localversion", "1.0", "-execpath", "hovlan"}), 0);
  // The post-install instance restarts the launcher named by the new package description.
  ASSERT_TRUE(waitForLog("Exit with code 0", 2)) << allLogs();
  ASSERT_TRUE(waitForFile("bin/hovlan.record"));
  std::ifstream record(dir_.file("bin/hovlan.record"));
  std::string lines((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  EXPECT_EQ(lines,
            "cwd=" + dir_.file("bin") + "\narg=-dontrunpravel\narg=-currentdir\narg=" + dir_.path() + "\n");

  EXPECT_EQ(test_files::read_file(dir_.file("data/config.blk")), "config 2.0");
  EXPECT_FALSE(exists("old.dll")) << "removed as obsolete";
  EXPECT_FALSE(exists("package.blk"));
  EXPECT_EQ(test_files::read_file(menuEntry), "[Desktop Entry]\nType=Application\nName=Vornak\nExec=" +
                                                  dir_.file("bin/hovlan") + " -background\n");
  EXPECT_EQ(testRunProgram({"desktop-file-validate", menuEntry}), 0);
  const std::string logs = allLogs();
  EXPECT_TRUE(contains(logs, "Post install operations will be held by the new instance of pravel.")) << logs;
  EXPECT_TRUE(contains(logs, "Command line: -appid game -localversion 1.0 -execpath hovlan -postinstall"))
      << logs;
  EXPECT_FALSE(exists("pravel.failed"));
}

TEST_F(TreskUpdateTest, answerThatIsNoArchiveFailsTheRun)
{
  serve("2.0", "PK");
  const auto before = installed();
  EXPECT_EQ(run({"-appid", "game", "-localversion", "1.0", "-background"}), 1);
  EXPECT_TRUE(contains(logText(), "ERROR: downloaded package is not a valid zip archive"));
  EXPECT_TRUE(exists("pravel.failed"));
  EXPECT_EQ(installed(), before);
  const std::vector<std::string> sent = counters();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "production.pravel.linux.error_corrupted_archive:1|c"),
            sent.end());
}

TEST_F(TreskUpdateTest, archiveWithAnEscapingNameChangesNothing)
{
  const std::string outside =
      tsPathGetParent(dir_.path()) + "/" + tsPathGetFileName(dir_.path()) + "-outside";
  serve("2.0", zip({{"data/config.blk", "config 2.0"}, {"../" + tsPathGetFileName(outside), "evil"}}));
  const auto before = installed();
  EXPECT_EQ(run({"-appid", "game", "-localversion", "1.0", "-background"}), 1);
  EXPECT_EQ(installed(), before);
  EXPECT_FALSE(tsPathExists(outside));
  EXPECT_TRUE(contains(logText(), "the name leads outside the launcher folder"));
  EXPECT_TRUE(exists("pravel.failed"));
}

TEST_F(TreskUpdateTest, conditionalRestartLeavesTheRestartToThePostInstallInstance)
{
  serve("2.0", zip({{"hovlan", STAND_IN, 0755}}));
  EXPECT_EQ(
      run({"-appid", "game", "-localversion", "1.0", "-execpath", "hovlan", "-conditional_gui_app_restart"}),
      0);
  ASSERT_TRUE(waitForLog("Exit with code 0", 2)) << allLogs();
  // The launcher left the request in place, so the updating instance does not restart it; the
  // post-install instance restarts it all the same.
  EXPECT_TRUE(waitForFile("hovlan.record"));
  EXPECT_TRUE(contains(allLogs(), "Removed file: launcher_restart.rq"));
}

TEST_F(TreskUpdateTest, runKilledAtAnyStepLeavesOneWholeVersion)
{
  // Many files make the replacement take long enough to be hit.
  std::vector<ZipItem> items;
  for (int i = 0; i < 300; i++)
  {
    write("files/" + std::to_string(i), "old " + std::to_string(i));
    items.push_back({"files/" + std::to_string(i), "new " + std::to_string(i)});
  }
  items.push_back({"added/x", "added"});
  const std::string archive = zip(items);
  const auto oldVersion = installed();

  for (int delayMs : {-1, 0, 5})
  {
    SCOPED_TRACE(delayMs);
    tsRemoveTree(dir_.file("update"), false);
    serve("2.0", archive);
    pid_t pid = start({"-appid", "game", "-localversion", "1.0", "-background"});
    ASSERT_GT(pid, 0);
    if (delayMs < 0)
    {
      // While the archive is still being asked for.
      for (int waited = 0; server_.requests("/launcher/update.php").empty() && waited < 10000; waited++)
        tsSleep(1);
    }
    else
    {
      for (int waited = 0; !exists("update/deploy.journal") && waited < 10000; waited++) tsSleep(1);
      tsSleep(delayMs);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // The next start puts back what a replacement left half-done.
    serve("1.0", archive);
    EXPECT_EQ(run({"-appid", "game", "-localversion", "1.0", "-background"}), 0);
    const auto now = installed();
    if (now != oldVersion)
    {
      // The killed run had completed the replacement: the new version is whole.
      EXPECT_EQ(test_files::read_file(dir_.file("files/299")), "new 299");
      EXPECT_EQ(test_files::read_file(dir_.file("added/x")), "added");
      for (int i = 0; i < 300; i++)
        EXPECT_EQ(test_files::read_file(dir_.file("files/" + std::to_string(i))), "new " + std::to_string(i));
      return; // later kills would start from the new version
    }
    EXPECT_FALSE(exists("update/deploy.journal"));
  }
}
