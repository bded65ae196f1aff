// A launcher folder whose name holds a backslash ("Back\Slash"), beside the folder of the slash spelling
// ("Back/Slash") that holds what a launcher folder holds. A '\' is an ordinary character of a Linux name:
// the launcher runs in its own folder (its log, its app page from its scapp.zip, its settings saved on
// exit), the game updater, which cannot make a game's paths in such a folder, refuses it and the page
// says why; the other folder stays as it was, byte for byte, with nothing added.
#include "hovlanFixture.h"

#include "launcher/client/pravel/updateFixtures.h"

#include "support/net/TestChildProcess.h"
#include "support/testFiles.h"
#include "support/testWait.h"

#include <sys/stat.h>

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

// The refusal of the game updater as the page shows it once the run has ended.
bool shows_refusal(const std::vector<PageView> &views)
{
  for (const PageView &v : views)
    if (v.stage.find("holds a backslash, which the updater cannot work with") != std::string::npos)
      return true;
  return false;
}
} // namespace

TEST_F(HovlanTest, aLauncherFolderWithABackslashIsItsOwnAndTheSlashSpellingStaysUntouched)
{
  // What a launcher that took "Back\Slash" for "Back/Slash" would read, rewrite or delete there: its
  // settings, the self-updater's markers, and a log old enough for the log retention.
  const std::string other = temp_.file("Back/Slash");
  ASSERT_TRUE(test_files::write_aged(other + "/settings.blk", "language:t=\"Russian\"\n", 60));
  ASSERT_TRUE(test_files::write_aged(other + "/launcher_restart.rq", "", 60));
  ASSERT_TRUE(test_files::write_aged(other + "/pravel.failed", "", 60));
  ASSERT_TRUE(
      test_files::write_aged(other + "/.launcher_log/2020_01_02_03_04_05_1.txt", "an old log", 40 * 86400));
  const auto before = update_fixtures::snapshot(temp_.file("Back"));

  // Installed in a plain folder (cmake reads a '\\' in its install prefix as a separator), then renamed.
  const std::string folder = temp_.file("Back\\Slash");
  installLauncher("staging");
  installProbedPages(temp_.file("staging"));
  fs::rename(temp_.file("staging"), folder);
  const std::string program = folder + "/hovlan";
  // The self-updater is not part of this folder's test.
  auto launcher = start(program, {"-dontrunpravel"});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u) << output();
  // The app page came from the folder's scapp.zip: it asks for the download.
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine)) << output();
  ASSERT_TRUE(
      testWaitFor(kTestProgramWaitMs, [&] { return shows_refusal(pageViews(program, launcher->pid())); }))
      << logOf(program, launcher->pid());
  EXPECT_TRUE(screenshotPainted("hovlan-backslash-folder"));
  const std::string log = logOf(program, launcher->pid());
  EXPECT_NE(
      log.find("Target folder " + folder + " holds a backslash ('\\'), which the updater cannot work with"),
      std::string::npos)
      << log;

  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(20000)), 0) << output();
  // Its own folder: one log, and the settings saved on exit.
  EXPECT_EQ(logFiles(program).size(), 1u);
  struct stat settings;
  EXPECT_EQ(stat((folder + "/settings.blk").c_str(), &settings), 0) << "the configuration is saved on exit";
  EXPECT_EQ(update_fixtures::snapshot(temp_.file("Back")), before);
}
