// The launcher replaced by its self-updater, with the real programs of an installed folder and an HTTPS
// double of the update service that offers the stamped launcher (1.2.3.4) as the newer version: a start
// while the files are replaced leaves one launcher, the new one; and tresk killed between any two steps
// of the replacement leaves a folder from which the launcher starts, old or new, whole, and which the
// next tresk puts back to the old version.
#include "hovlanFixture.h"

#include "launcher/client/pravel/updateFixtures.h"

#include "support/net/TestCa.h"
#include "support/net/TestHttpServer.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "tessor2/base/tsFileVersion.h"
#include "testPaths.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>

using update_fixtures::make_zip;
using update_fixtures::snapshot;

namespace
{
const std::string NEW_VERSION = "1.2.3.4";

// The processes running a launcher of the folder: the file at <folder>/hovlan or one renamed over.
std::vector<pid_t> launchers_of(const std::string &folder)
{
  return testInstancesOf(folder + "/hovlan", getenv("XDG_RUNTIME_DIR"));
}

// The process ids in the names of the folder's launcher logs.
std::set<pid_t> logged_launchers(const std::vector<std::string> &logFiles)
{
  std::set<pid_t> pids;
  for (const std::string &name : logFiles) pids.insert(pid_t(atoi(name.substr(name.rfind('_') + 1).c_str())));
  return pids;
}

// How often the text occurs in the self-updater's logs of the folder.
int in_self_updater_logs(const std::string &folder, const std::string &text)
{
  int count = 0;
  DIR *dir = opendir((folder + "/.pravel_logs").c_str());
  while (dirent *e = dir ? readdir(dir) : nullptr)
  {
    if (e->d_name[0] == '.') continue;
    const std::string log = test_files::read_file(folder + "/.pravel_logs/" + e->d_name);
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) count++;
  }
  if (dir) closedir(dir);
  return count;
}

std::string version_of(const std::string &program)
{
  TsFileVersion v;
  if (!tsGetFileVersion(program, v)) return "?";
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
         std::to_string(v.revision);
}

class HovlanReplacementTest : public HovlanTest
{
protected:
  void SetUp() override
  {
    HovlanTest::SetUp();
    ASSERT_TRUE(updates_.ok());
    ASSERT_TRUE(installBuild(folder_));
    oldVersion_ = version_of(program_);
    ASSERT_NE(oldVersion_, NEW_VERSION);
    // A newer version while offered, else the version asked about (nothing to do).
    updates_.handle(
        "/launcher/version.php",
        [this](const TestHttpRequest &request)
        {
          const auto ver = request.params.find("ver");
          return TestHttpReply{.body = offer_ ? NEW_VERSION : ver == request.params.end() ? "" : ver->second};
        });
  }

  // Offers an archive with the stamped launcher and, when given, another scapp.zip.
  void serve(const std::string &scappZip = "")
  {
    std::vector<update_fixtures::ZipItem> items = {{"hovlan", test_files::read_file(kHovlanBinary), 0755}};
    if (!scappZip.empty()) items.push_back({"scapp.zip", test_files::read_file(scappZip), 0644});
    const std::string archive = make_zip(items, temp_.file("update.zip"));
    ASSERT_FALSE(archive.empty());
    // As a zip archive, which the test server does not compress on the fly (slow for megabytes).
    updates_.reply("/launcher/update.php", {.body = archive, .contentType = "application/zip"});
    offer_ = true;
  }

  std::vector<std::string> serviceEnv() const
  {
    return {"VORNAK_LAUNCHER_UPDATE_HOST=127.0.0.1:" + std::to_string(updates_.port()),
            "VORNAK_LAUNCHER_UPDATE_CA_BUNDLE=" + TestCa::shared().caFile()};
  }

  // The launcher folder as installed: without the logs, the staging and the marker files.
  std::map<std::string, std::string> installed()
  {
    return snapshot(folder_, {".launcher_log", ".pravel_logs", "update", "launcher_restart.rq",
                              "pravel.failed", "settings.blk"});
  }

  // The logs of the launchers of the folder with that process id, oldest first (a launcher that runs
  // the new file in its place keeps its id and starts a second log).
  std::vector<std::string> logsOf(pid_t pid)
  {
    std::vector<std::string> logs;
    for (const std::string &name : logFiles(program_))
      if (name.ends_with("_" + std::to_string(pid) + ".txt"))
        logs.push_back(test_files::read_file(folder_ + "/.launcher_log/" + name));
    return logs;
  }

  TestHttpServer updates_{TestCa::shared()};
  std::atomic<bool> offer_{false};
  const std::string folder_ = temp_.file("Vornak");
  const std::string program_ = folder_ + "/hovlan";
  std::string oldVersion_;
};
} // namespace

TEST_F(HovlanReplacementTest, startDuringTheReplacementLeavesOneLauncherOfTheNewVersion)
{
  serve();
  auto first = start(program_, {}, serviceEnv());
  ASSERT_NE(waitWindow(first->pid()), 0u);
  // The page starts tresk, which finds the newer version and asks the launcher to quit.
  ASSERT_EQ(exit_code(first->wait(60000)), 0) << logOf(program_, first->pid());
  // The new launcher's page asks again: it is current then.
  offer_ = false;
  usleep(300 * 1000);
  auto second = startBeside(program_, {}, serviceEnv());

  // tresk's updating and post-install instances end, the latter having started the new launcher.
  ASSERT_TRUE(testWaitFor(60000, [&] { return in_self_updater_logs(folder_, "Exit with code 0") >= 2; }))
      << in_self_updater_logs(folder_, "Exit with code");
  // Every launcher started (the first, the second, the one tresk started) has logged, and one runs,
  // with its window; the others have left.
  pid_t survivor = 0;
  auto settled = [&]
  {
    const std::vector<pid_t> running = launchers_of(folder_);
    if (logged_launchers(logFiles(program_)).size() < 3 || running.size() != 1) return false;
    survivor = running[0];
    return windowOf(survivor) != 0;
  };
  ASSERT_TRUE(testWaitFor(60000, settled)) << launchers_of(folder_).size() << " launchers run";
  // A launcher that was still leaving would be gone by now.
  sleep(1);
  EXPECT_EQ(launchers_of(folder_), std::vector<pid_t>{survivor});

  // The one that runs is the new file, and says so.
  struct stat image, file;
  ASSERT_EQ(stat(("/proc/" + std::to_string(survivor) + "/exe").c_str(), &image), 0);
  ASSERT_EQ(stat(program_.c_str(), &file), 0);
  EXPECT_EQ(image.st_ino, file.st_ino);
  const std::vector<std::string> survivorLogs = logsOf(survivor);
  ASSERT_FALSE(survivorLogs.empty());
  EXPECT_NE(survivorLogs.back().find("Executable version: " + NEW_VERSION), std::string::npos)
      << survivorLogs.back();
  // The second start came while the files were replaced: it ran the new file in its place, keeping
  // its process id. Or it came after them: it left for the launcher tresk started, or, started before
  // that one, it ran the new file from the first and that one left for it. How long a loaded machine
  // takes to start it decides which.
  const std::vector<std::string> secondLogList = logsOf(second->pid());
  std::string secondLogs;
  for (const std::string &log : secondLogList) secondLogs += log;
  const bool reexecuted = secondLogs.find("A new launcher has been put at " + program_) != std::string::npos;
  const bool left = secondLogs.find("Found a running instance") != std::string::npos;
  const bool ranTheNewFile = survivor == second->pid() && secondLogList.size() == 1 &&
                             secondLogs.find("Executable version: " + NEW_VERSION) != std::string::npos;
  EXPECT_TRUE(reexecuted || left || ranTheNewFile) << secondLogs;
  printf("The second start %s\n", reexecuted ? "ran the new file in its place"
                                   : left   ? "left for the launcher tresk started"
                                            : "ran the new file from the first");
  EXPECT_TRUE(screenshotPainted("hovlan-replaced-one-launcher"));
  EXPECT_FALSE(access((folder_ + "/pravel.failed").c_str(), F_OK) == 0);
}

// tresk killed before the step of the replacement that the parameter names: the journal, the
// launcher's backup and move, the pages' backup and move, the journal's removal (the archive replaces
// the launcher and its pages).
class HovlanKilledReplacementTest : public HovlanReplacementTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(HovlanKilledReplacementTest, leavesAFolderWhoseLauncherStartsAndTheNextTreskPutsTheOldVersionBack)
{
  const int step = GetParam();
  serve(kProbedScappZip);
  const auto oldFolder = installed();
  std::vector<std::string> env = serviceEnv();
  env.push_back("VORNAK_TEST_KILL_AT_DEPLOY_STEP=" + std::to_string(step));
  Launched tresk(folder_ + "/tresk", {"-appid", "hovlan", "-localversion", "1.0", "-execpath", "hovlan"},
                 temp_.file("output.txt"), env);
  const int status = tresk.wait(60000);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_EQ(access((folder_ + "/update/deploy.journal").c_str(), F_OK), step == 1 ? -1 : 0);

  // The launcher starts from the folder: the old one until its move, the new one after. Its page asks
  // the self-updater, which finds the launcher current and puts the old version back first.
  offer_ = false;
  auto launcher = start(program_, {}, serviceEnv());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u) << logOf(program_, launcher->pid());
  EXPECT_NE(
      logOf(program_, launcher->pid()).find("Executable version: " + (step > 3 ? NEW_VERSION : oldVersion_)),
      std::string::npos)
      << logOf(program_, launcher->pid());
  ASSERT_TRUE(testWaitFor(60000, [&] { return in_self_updater_logs(folder_, "Exit with code 0") > 0; }));
  EXPECT_EQ(in_self_updater_logs(folder_, "No new version available"), 1);
  EXPECT_EQ(in_self_updater_logs(folder_, "Found an interrupted update of the launcher files"),
            step == 1 ? 0 : 1);
  EXPECT_EQ(access((folder_ + "/update/deploy.journal").c_str(), F_OK), -1);
  EXPECT_EQ(installed(), oldFolder);
  // The restart request the killed tresk left did not make the launcher quit.
  EXPECT_TRUE(launcher->running());
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(20000)), 0);
}

INSTANTIATE_TEST_SUITE_P(EachStep, HovlanKilledReplacementTest, ::testing::Range(1, 7));
