// The launcher keeping itself current with the real self-updater, as a player meets it: the launcher
// folder as `cmake --install` lays it out, run by a player (uid 65534) who owns it, and a loopback
// HTTPS double of the update service offering another launcher. What the player can or cannot write is
// made real by the owner of a folder (the tests run as root, who could write anything).
#include "hovlanFixture.h"

#include "launcher/client/pravel/updateFixtures.h"

#include "support/net/TestCa.h"
#include "support/net/TestChildProcess.h"
#include "support/net/TestHttpServer.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "testPaths.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace
{
namespace fs = std::filesystem;

constexpr uid_t PLAYER = 65534;
const std::string UPDATING = "Updating the launcher\u2026 It will open again by itself in a moment.";
const std::string FAILED = "The launcher could not update itself. It will try again later.";

// The process id in a dated log file's name ("..._<pid>.txt").
pid_t log_pid(const std::string &name)
{
  const size_t end = name.rfind('.');
  const size_t start = name.rfind('_', end);
  return pid_t(atoi(name.substr(start + 1, end - start - 1).c_str()));
}

bool alive(pid_t pid)
{
  return pid > 0 && kill(pid, 0) == 0;
}

class HovlanSelfUpdateTest : public HovlanTest
{
protected:
  void SetUp() override
  {
    HovlanTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the launcher as the player";
    // The player reaches the test's folders, the deployment and the test authority, and has a home
    // and a runtime folder of its own.
    chmod(temp_.path().c_str(), 0755);
    ca_ = temp_.file("ca.pem");
    test_files::write_file(ca_, test_files::read_file(TestCa::shared().caFile()));
    chmod(ca_.c_str(), 0644);
    for (const char *sub : {"player", "player/runtime", "player/home"})
    {
      mkdir(temp_.file(sub).c_str(), 0700);
      ASSERT_EQ(chown(temp_.file(sub).c_str(), PLAYER, PLAYER), 0);
    }
    ASSERT_TRUE(updates_.ok());
    updates_.reply("/launcher/version.php", {.body = "9.9.9.9"});
  }

  void TearDown() override
  {
    // The launchers the self-updater started are no children of the test.
    for (pid_t pid : others_)
      if (alive(pid)) kill(pid, SIGKILL);
    HovlanTest::TearDown();
  }

  // The launcher folder as installed, with the probed pages; owned by the player when owned is set.
  std::string install(const std::string &name, bool owned)
  {
    const std::string folder = temp_.file(name);
    EXPECT_TRUE(installBuild(folder));
    installProbedPages(folder);
    if (!owned) return folder;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
      EXPECT_EQ(lchown(entry.path().c_str(), PLAYER, PLAYER), 0);
    EXPECT_EQ(chown(folder.c_str(), PLAYER, PLAYER), 0);
    return folder;
  }

  // Serves a new launcher: the stamped program (another version; without its debug information, a
  // tenth of the size, which a loaded machine moves much faster), the extension and the pages.
  void serveNewLauncher(const std::string &folder)
  {
    const std::string program = temp_.file("new-hovlan");
    ASSERT_EQ(testRunProgram({"strip", "-g", "-o", program, kHovlanBinary}), 0);
    const std::string archive = update_fixtures::make_zip(
        {{"hovlan", test_files::read_file(program), 0755},
         {"pageext/libvnpageext.so", test_files::read_file(folder + "/pageext/libvnpageext.so"), 0644},
         {"scapp.zip", test_files::read_file(kProbedScappZip), 0644}},
        temp_.file("update.zip"));
    ASSERT_FALSE(archive.empty());
    // Not text: the double would compress megabytes for a client that accepts it, which takes minutes.
    updates_.reply("/launcher/update.php", {.body = archive, .contentType = "application/zip"});
  }

  // Starts the program as the player, with the player's folders and the update service of the test.
  std::unique_ptr<Launched> startAsPlayer(const std::string &program,
                                          const std::vector<std::string> &args = {})
  {
    const std::string own = temp_.file("player");
    return std::make_unique<Launched>(
        program, args, temp_.file("output.txt"),
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + own + "/runtime", "HOME=" + own + "/home",
                                 "XDG_DATA_HOME=" + own + "/home/.local/share",
                                 "XDG_CONFIG_HOME=" + own + "/home/.config",
                                 "XDG_CACHE_HOME=" + own + "/home/.cache",
                                 "VORNAK_LAUNCHER_UPDATE_HOST=127.0.0.1:" + std::to_string(updates_.port()),
                                 "VORNAK_LAUNCHER_UPDATE_CA_BUNDLE=" + ca_},
        true);
  }

  // The launcher started by the player in a folder the player cannot wholly write (prepared by the
  // caller) asks for the version, is offered another one and downloads nothing; the page shows the
  // failure when pravel.failed could be written (failedLine: the self-updater's line naming the folder).
  void expectNothingDownloaded(const std::string &folder, const std::string &failedLine, bool noticeShown)
  {
    // Never asked for.
    updates_.reply("/launcher/update.php", {.status = 500});
    const std::string program = folder + "/hovlan";
    auto launcher = startAsPlayer(program);
    const unsigned long window = waitWindow(launcher->pid(), 60000);
    ASSERT_NE(window, 0u) << output();
    ASSERT_TRUE(testWaitFor(60000, [&] { return !updates_.requests("/launcher/version.php").empty(); }));
    // The self-updater ends with its failure, without asking for the archive; its lines reach the
    // launcher's output also where no log file can be written.
    ASSERT_TRUE(testWaitFor(30000, [&] { return output().find(failedLine) != std::string::npos; }))
        << output();
    ASSERT_TRUE(testWaitFor(30000, [&] { return output().find("Exit with code 1") != std::string::npos; }));
    EXPECT_TRUE(updates_.requests("/launcher/update.php").empty());
    EXPECT_EQ(fs::exists(folder + "/pravel.failed"), noticeShown);
    if (noticeShown)
    {
      const std::optional<PageView> failed = waitNotice(program, launcher->pid(), FAILED, 20000);
      EXPECT_TRUE(failed) << logOf(program, launcher->pid());
      if (failed)
      {
        EXPECT_TRUE(screenshotOf(window, *failed, "hovlan-self-update-cannot-write"));
      }
    }
    EXPECT_TRUE(launcher->running());
  }

  // Waits until a launcher other than the known ones has a log in the folder; its process id or 0.
  pid_t waitOtherLauncher(const std::string &program, const std::vector<pid_t> &known)
  {
    pid_t found = 0;
    testWaitFor(60000,
                [&]
                {
                  for (const std::string &name : logFiles(program))
                  {
                    const pid_t pid = log_pid(name);
                    if (std::find(known.begin(), known.end(), pid) == known.end()) found = pid;
                  }
                  return found != 0;
                });
    if (found) others_.push_back(found);
    return found;
  }

  // Waits until the probed page of that launcher shows the notice; the first view that shows it.
  std::optional<PageView> waitNotice(const std::string &program, pid_t pid, const std::string &notice,
                                     int ms = 60000)
  {
    std::optional<PageView> shown;
    testWaitFor(ms,
                [&]
                {
                  for (const PageView &view : pageViews(program, pid))
                    if (view.notice == notice)
                    {
                      shown = view;
                      return true;
                    }
                  return false;
                });
    return shown;
  }

  TestHttpServer updates_{TestCa::shared()};
  std::string ca_;
  std::vector<pid_t> others_;
};
} // namespace

TEST_F(HovlanSelfUpdateTest, failedReplacementLeavesTheOldLauncherRunningAndIsNotDownloadedAtTheNextStart)
{
  // As the issue met it: the player owns the folder, but not pageext/ (root's, 0755), so the new
  // launcher goes in and its extension cannot.
  const std::string folder = install("Vornak", true);
  ASSERT_EQ(chown((folder + "/pageext").c_str(), 0, 0), 0);
  ASSERT_EQ(chown((folder + "/pageext/libvnpageext.so").c_str(), 0, 0), 0);
  serveNewLauncher(folder);
  const std::string program = folder + "/hovlan";
  const std::string installed = test_files::read_file(program);

  auto first = startAsPlayer(program);
  const unsigned long window = waitWindow(first->pid(), 60000);
  ASSERT_NE(window, 0u) << output();
  // The version the build stamps on the installed launcher.
  const std::string versionLine = "Executable version: ";
  const std::string firstLog = logOf(program, first->pid());
  const size_t at = firstLog.find(versionLine);
  ASSERT_NE(at, std::string::npos) << firstLog;
  const std::string version =
      firstLog.substr(at + versionLine.size(), firstLog.find('\n', at) - at - versionLine.size());
  // The page says why it goes away before the launcher quits for the update.
  const std::optional<PageView> updating = waitNotice(program, first->pid(), UPDATING);
  ASSERT_TRUE(updating) << logOf(program, first->pid());
  // For a person to look at, when it comes: a loaded machine may paint the page only after the
  // launcher has quit.
  screenshotOf(window, *updating, "hovlan-self-update-updating", 3000);
  EXPECT_EQ(exit_code(first->wait(60000)), 0) << logOf(program, first->pid());

  // The self-updater put the old launcher back and started it again, and it shows the failure.
  const pid_t again = waitOtherLauncher(program, {first->pid()});
  ASSERT_NE(again, 0) << selfUpdaterLogs(folder);
  const std::optional<PageView> failed = waitNotice(program, again, FAILED);
  ASSERT_TRUE(failed) << logOf(program, again);
  const unsigned long againWindow = waitWindow(again);
  ASSERT_NE(againWindow, 0u);
  EXPECT_TRUE(screenshotOf(againWindow, *failed, "hovlan-self-update-failed"));
  EXPECT_NE(logOf(program, again).find(versionLine + version + "\n"), std::string::npos)
      << "the old launcher runs";
  EXPECT_EQ(test_files::read_file(program), installed);
  const std::string logs = selfUpdaterLogs(folder);
  EXPECT_NE(logs.find("ERROR applying update package (could not replace files)"), std::string::npos) << logs;
  EXPECT_NE(logs.find("Starting the gui app again after the failed update"), std::string::npos) << logs;
  EXPECT_EQ(updates_.requests("/launcher/update.php").size(), 1u);

  // At the next start the page starts the self-updater as it did: the version that failed is not
  // fetched again, and the launcher is not asked to quit. (The first tresk still runs for a moment
  // after it started the launcher again, and a tresk started meanwhile would leave at once for it: the
  // start waits for its end, see Launched.)
  auto next = startAsPlayer(folder + "/tresk", {"-appid", "hovlan", "-localversion", version, "-execpath",
                                                "hovlan", "-conditional_gui_app_restart"});
  EXPECT_EQ(exit_code(next->wait(60000)), 0) << selfUpdaterLogs(folder);
  EXPECT_EQ(updates_.requests("/launcher/version.php").size(), 2u);
  EXPECT_EQ(updates_.requests("/launcher/update.php").size(), 1u);
  EXPECT_NE(selfUpdaterLogs(folder).find("Version 9.9.9.9 could not be installed lately"), std::string::npos)
      << selfUpdaterLogs(folder);
  EXPECT_FALSE(fs::exists(folder + "/launcher_restart.rq"));
}

TEST_F(HovlanSelfUpdateTest, readOnlyFolderDownloadsNothing)
{
  // root's folder: not even pravel.failed can be written, so the page cannot learn of the failure.
  const std::string folder = install("read-only", false);
  expectNothingDownloaded(folder, "Couldn't write to folder " + folder + ", error 13", false);
}

TEST_F(HovlanSelfUpdateTest, stagingFolderThePlayerCannotWriteDownloadsNothingAndIsShown)
{
  // The player's folder, with update/ left behind by an update run as root.
  const std::string folder = install("root-staging", true);
  ASSERT_EQ(mkdir((folder + "/update").c_str(), 0755), 0);
  expectNothingDownloaded(folder, "Couldn't write to folder " + folder + "/update, error 13", true);
}
