// The app page with the launcher's configuration: download settings prepared in settings.blk reach the
// page through getConfig, are shown there (speeds in KB/s), and are written back as shown when the
// person saves them from the keyboard; a configuration nested deeper than the page channel carries
// still shows the page; a settings file that cannot be read is kept aside, and the page says where.
#include "hovlanFixture.h"

#include "support/net/TestChildProcess.h"
#include "support/testFiles.h"
#include "support/testWait.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The entries of the folder whose names begin with the prefix, sorted.
std::vector<std::string> entries_starting(const std::string &folder, const std::string &prefix)
{
  std::vector<std::string> found;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}
} // namespace

TEST_F(HovlanTest, pageShowsPreparedDownloadSettingsAndSavesThemAsShown)
{
  const std::string program = installLauncher("app");
  const std::string settings = temp_.file("app/settings.blk");
  // The launcher keeps speeds in bytes per second, the page shows KB/s: 1500000 B/s shows as 1465 KB/s.
  // A Save without a change keeps 1500000; one step up in the box saves 1466 * 1024 = 1501184, a number
  // only the page can have made from what it showed. Sharing is off here, unlike the defaults; a value
  // of the wrong kind on the page (a number for the boolean) would show it on.
  test_files::write_file(settings, "download{\n"
                                   "  seed:b=no\n"
                                   "  down_limit:b=yes\n"
                                   "  down_speed:i=1500000\n"
                                   "  up_limit:b=yes\n"
                                   "  up_speed:i=2048000\n"
                                   "}\n");
  auto launcher = start(program);
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // The page has filled its settings in once the download its start-up script asks for runs.
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine));
  // Keys typed while the view is still being laid out and painted may go nowhere: the person presses
  // them once the page shows.
  ASSERT_TRUE(screenshotPainted("hovlan-download-settings")) << "the app page was not painted";

  // "Save settings" is the page's last control: Shift+Tab from the start of the page reaches it. The
  // save writes the whole configuration, the defaults merged in.
  ASSERT_TRUE(pressKeys(window, {"shift+Tab", "space"}));
  EXPECT_TRUE(testWaitFor(
      kTestWaitMs, [&] { return test_files::read_file(settings).find("language:t=") != std::string::npos; }))
      << test_files::read_file(settings);
  std::string saved = test_files::read_file(settings);
  for (const char *line :
       {"seed:b=no", "down_limit:b=yes", "down_speed:i=1500000", "up_limit:b=yes", "up_speed:i=2048000"})
    EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
  // From "Save settings" three Shift+Tabs reach the download speed, one step up there, and three Tabs
  // lead back.
  ASSERT_TRUE(pressKeys(window, {"shift+Tab", "shift+Tab", "shift+Tab", "Up", "Tab", "Tab", "Tab", "space"}));
  EXPECT_TRUE(testWaitFor(
      kTestWaitMs,
      [&] { return test_files::read_file(settings).find("down_speed:i=1501184") != std::string::npos; }))
      << test_files::read_file(settings);
  EXPECT_TRUE(screenshotPainted("hovlan-download-settings"));
  saved = test_files::read_file(settings);
  for (const char *line : {"seed:b=no", "down_limit:b=yes", "up_limit:b=yes", "up_speed:i=2048000"})
    EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;

  closeWindow(window);
  const int status = launcher->wait(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HovlanTest, aSettingsFileNestedDeeperThanThePageChannelCarriesStillShowsTheAppPage)
{
  const std::string program = installLauncher("app");
  const std::string settings = temp_.file("app/settings.blk");
  // 30 blocks, one inside the other, beside the download settings the page shows.
  std::string deep = "v:i=30\n";
  for (int level = 30; level >= 1; level--) deep = "level" + std::to_string(level) + "{\n" + deep + "}\n";
  test_files::write_file(settings, "download{\n  down_limit:b=yes\n  down_speed:i=1500000\n}\n" + deep);
  auto launcher = start(program);
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // The page's start-up script has read the configuration and gone on to ask for the download.
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine)) << logOf(program, launcher->pid());
  EXPECT_TRUE(screenshotPainted("hovlan-deep-settings"));
  std::string log = logOf(program, launcher->pid());
  EXPECT_NE(
      log.find("The result of view.getConfig() was cut to what the page channel carries (nested too deeply)"),
      std::string::npos)
      << log;

  closeWindow(window);
  const int status = launcher->wait(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  log = logOf(program, launcher->pid());
  EXPECT_EQ(log.find("channel closed"), std::string::npos) << log;
  // What the page could not be shown is still the launcher's: the file keeps every level.
  const std::string saved = test_files::read_file(settings);
  EXPECT_NE(saved.find("level30{"), std::string::npos) << saved;
  EXPECT_NE(saved.find("v:i=30"), std::string::npos) << saved;
}

// A settings file the player mistyped (one quote not closed): the launcher starts from the defaults,
// keeps the player's bytes beside it under a name that says so, its page says where they went, and
// the close of its window saves the defaults in the file's place. The same for a FIFO planted there,
// with the launcher ended by SIGTERM: the load never waits for a writer.
TEST_F(HovlanTest, anUnreadableSettingsFileIsKeptAsideAndThePageSaysWhere)
{
  const std::string program = installLauncher("app");
  installProbedPages(temp_.file("app"));
  const std::string settings = temp_.file("app/settings.blk");
  const std::string mistyped = "game{\n  project:t=\"game\n}\n";
  test_files::write_file(settings, mistyped);
  const auto noticed = [](const std::vector<PageView> &views)
  { return !views.empty() && views.back().notice.find("could not be read") != std::string::npos; };

  auto launcher = start(program, {"-dontrunpravel"});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  PageView shown;
  ASSERT_TRUE(waitViews(program, launcher->pid(), noticed, shown)) << logOf(program, launcher->pid());
  std::vector<std::string> aside = entries_starting(temp_.file("app"), "settings.blk.unreadable-");
  ASSERT_EQ(aside.size(), 1u);
  const std::string said = "The settings file " + settings +
                           " could not be read (its content is not valid settings): it was moved to " +
                           aside[0] + ", and the default settings are used";
  EXPECT_EQ(shown.notice, said + ".");
  EXPECT_NE(logOf(program, launcher->pid()).find(said + "\n"), std::string::npos)
      << logOf(program, launcher->pid());
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-settings-kept-aside"));
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  EXPECT_EQ(test_files::read_file(aside[0]), mistyped);
  const std::string saved = test_files::read_file(settings);
  EXPECT_NE(saved.find("download{"), std::string::npos) << "the defaults are saved: " << saved;

  ASSERT_EQ(unlink(settings.c_str()), 0);
  ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  launcher = start(program, {"-dontrunpravel"});
  ASSERT_NE(waitWindow(launcher->pid()), 0u);
  ASSERT_TRUE(waitViews(program, launcher->pid(), noticed, shown)) << logOf(program, launcher->pid());
  EXPECT_NE(shown.notice.find("(it is a FIFO, not a regular file)"), std::string::npos) << shown.notice;
  ASSERT_EQ(kill(launcher->pid(), SIGTERM), 0);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  aside = entries_starting(temp_.file("app"), "settings.blk.unreadable-");
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_EQ(test_files::read_file(aside[0]), mistyped) << "the first copy stays";
  struct stat st;
  EXPECT_TRUE(lstat(aside[1].c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << aside[1];
  EXPECT_TRUE(lstat(settings.c_str(), &st) == 0 && S_ISREG(st.st_mode));
  EXPECT_NE(test_files::read_file(settings).find("download{"), std::string::npos);
}

// A speed limit box holding what its bounds refuse (below 0, more than the launcher keeps) is refused
// on the page when the person saves, saying why, and nothing of that Save is kept: not in the
// launcher, and not in the file its close writes, which stays byte for byte as the launcher wrote it.
TEST_F(HovlanTest, aSaveThePageRefusesLeavesTheSettingsFileAsItWas)
{
  const std::string program = installLauncher("app");
  installProbedPages(temp_.file("app"));
  const std::string settings = temp_.file("app/settings.blk");
  // An old limit of 500 KB/s, switched off.
  test_files::write_file(settings, "download{\n  down_limit:b=no\n  down_speed:i=512000\n}\n");
  const auto pageUp = [&](Launched &launcher, PageView &shown)
  {
    ASSERT_TRUE(waitLog(program, launcher.pid(), kDownloadJobLine)) << logOf(program, launcher.pid());
    ASSERT_TRUE(waitViews(program, launcher.pid(), [](const std::vector<PageView> &v) { return !v.empty(); }, shown));
  };
  // The launcher writes the file in its own form at its close: the bytes to keep.
  {
    auto launcher = start(program, {"-dontrunpravel"});
    const unsigned long window = waitWindow(launcher->pid());
    ASSERT_NE(window, 0u);
    PageView shown;
    pageUp(*launcher, shown);
    closeWindow(window);
    ASSERT_EQ(exit_code(launcher->wait(30000)), 0);
  }
  const std::string before = test_files::read_file(settings);
  ASSERT_NE(before.find("down_speed:i=512000"), std::string::npos) << before;

  auto launcher = start(program, {"-dontrunpravel"});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  PageView shown;
  pageUp(*launcher, shown);
  // Keys typed while the view is still being painted may go nowhere.
  ASSERT_TRUE(waitDrawn(window));
  struct Case
  {
    const char *name;
    std::vector<std::string> keys;
    const char *said;
  } cases[] = {
      // From the start of the page: Shift+Tab reaches "Save settings", four reach the download box;
      // three Tabs from there lead back to "Save settings".
      {"below 0",
       {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "ctrl+a", "minus", "5", "Tab", "Tab", "Tab", "space"},
       "Could not save the settings: the download speed limit must be a whole number of KB/s from 0 to 2097151, "
       "not -5."},
      // From "Save settings": the limit ticked, then more than a limit the launcher keeps (3000000 KB/s is
      // over 2^31 bytes per second).
      {"above the largest limit",
       {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space", "Tab", "ctrl+a", "3", "0", "0", "0", "0", "0",
        "0", "Tab", "Tab", "Tab", "space"},
       "Could not save the settings: the download speed limit must be a whole number of KB/s from 0 to 2097151, "
       "not 3000000."},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pressKeys(window, c.keys));
    ASSERT_TRUE(waitViews(
        program, launcher->pid(), [&](const std::vector<PageView> &v) { return !v.empty() && v.back().saved == c.said; },
        shown))
        << shown.describe();
  }
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-settings-refused"));
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  EXPECT_EQ(test_files::read_file(settings), before);
}
