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

#include <cstdio>
#include <filesystem>
#include <sstream>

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
  PageView refused;
  ASSERT_TRUE(waitViews(program, launcher->pid(), shows_refusal, refused)) << logOf(program, launcher->pid());
  EXPECT_TRUE(screenshotOf(window, refused, "hovlan-backslash-folder"));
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

namespace
{
// The background-update box as the page shows it: unticked, and the reason below it.
bool shows_bg_update_refusal(const std::vector<PageView> &views)
{
  return !views.empty() && !views.back().bgUpdate &&
         views.back().bgUpdateNote.find("holds a backslash") != std::string::npos;
}

// The share of the picture's pixels that have about the colour; 0 when it cannot be read.
double share_of_colour(const std::string &png, const std::string &colour)
{
  double share = 0;
  FILE *p = popen(("convert '" + png + "' -fuzz 10% -fill black +opaque '" + colour +
                   "' -fill white -opaque '" + colour + "' -format '%[fx:mean]' info: 2>/dev/null")
                      .c_str(),
                  "r");
  if (p && fscanf(p, "%lf", &share) != 1) share = 0;
  if (p) pclose(p);
  return share;
}

// The lines of the text that hold what.
size_t lines_with(const std::string &text, const std::string &what)
{
  std::istringstream lines(text);
  size_t n = 0;
  for (std::string line; std::getline(lines, line);) n += line.find(what) != std::string::npos;
  return n;
}
} // namespace

TEST_F(HovlanTest, theBackgroundUpdateBoxInAFolderWithABackslashSaysWhyAndStaysOff)
{
  const std::string folder = temp_.file("Back\\Slash");
  installLauncher("staging");
  installProbedPages(temp_.file("staging"));
  // An older launcher saved the tick although it registered nothing.
  test_files::write_file(temp_.file("staging/settings.blk"), "game{\n  bg_update:b=yes\n}\n");
  fs::rename(temp_.file("staging"), folder);
  const std::string program = folder + "/hovlan";
  const std::string settings = folder + "/settings.blk";
  const std::string refusalLine = "Background updates of galeward not enabled";
  const auto saved = [&] { return test_files::read_file(settings); };

  // The page asks for the saved setting at its start: refused, it says why, unticks the box and saves
  // what is really set.
  {
    auto launcher = start(program, {"-dontrunpravel"});
    const unsigned long window = waitWindow(launcher->pid());
    ASSERT_NE(window, 0u) << output();
    ASSERT_TRUE(testWaitFor(kTestProgramWaitMs,
                            [&] { return shows_bg_update_refusal(pageViews(program, launcher->pid())); }))
        << logOf(program, launcher->pid());
    EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return saved().find("bg_update:b=no") != std::string::npos; }))
        << saved();
    closeWindow(window);
    EXPECT_EQ(exit_code(launcher->wait(20000)), 0) << output();
    EXPECT_EQ(lines_with(logOf(program, launcher->pid()), refusalLine), 1u);
  }
  EXPECT_EQ(saved().find("bg_update:b=yes"), std::string::npos) << saved();

  // The next start asks nothing; ticking the box is refused as the page says, and the box goes off again.
  auto launcher = start(program, {"-dontrunpravel"});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u) << output();
  ASSERT_TRUE(waitDrawn(window)) << "the app page was not painted";
  // The page has started: its run ended with the game updater's refusal.
  ASSERT_TRUE(
      testWaitFor(kTestProgramWaitMs, [&] { return shows_refusal(pageViews(program, launcher->pid())); }))
      << logOf(program, launcher->pid());
  {
    const PageView shown = pageViews(program, launcher->pid()).back();
    EXPECT_FALSE(shown.bgUpdate);
    EXPECT_EQ(shown.bgUpdateNote, "");
  }
  EXPECT_EQ(lines_with(logOf(program, launcher->pid()), refusalLine), 0u);

  // The box is the page's third control, after "Update" and "Check files".
  ASSERT_TRUE(pressKeys(window, {"Tab", "Tab", "Tab", "space"}));
  PageView noted;
  ASSERT_TRUE(waitViews(program, launcher->pid(), shows_bg_update_refusal, noted))
      << logOf(program, launcher->pid());
  // As the player sees it: the note is the one line in the colour of the page's error lines (the
  // run's error line is hidden while the stage line says it).
  EXPECT_TRUE(screenshotOf(window, noted, "hovlan-backslash-bg-update"));
  EXPECT_GT(share_of_colour(screenshot_path("hovlan-backslash-bg-update"), "#ff9b8f"), 0);
  EXPECT_EQ(lines_with(logOf(program, launcher->pid()), refusalLine), 1u);
  EXPECT_EQ(saved().find("bg_update:b=yes"), std::string::npos) << saved();

  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(20000)), 0) << output();
  EXPECT_NE(saved().find("bg_update:b=no"), std::string::npos) << saved();
  // Nothing was registered with the agent.
  std::error_code ec;
  EXPECT_TRUE(!fs::exists(dataFolder() + "/Vornak/VnAgent/targets") ||
              fs::is_empty(dataFolder() + "/Vornak/VnAgent/targets", ec));
}
