// The app page does what the player pressed, with the real launcher and updater driver against the
// loopback services of the updater tests: Update pressed once while the game is shared after its end
// brings the next version; a speed box is saved as the number it takes its text for; a Save without a
// change keeps the settings as they were and runs nothing again; a run started after a failed one
// shows its own state, not the old failure.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testWait.h"
#include "updaterServices.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
// The launcher's settings: the services' project, no DHT nor uTP; sharing stays on, as by default.
const char *const SHARED_GAME_SETTINGS =
    "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n}\n";

const std::string GAME_UP_TO_DATE = "The game is up to date";
const char *const VERSION_CHECK_PATH = "/tsitem/get_version.php";

bool last_view_passes(const std::vector<PageView> &views, const std::function<bool(const PageView &)> &test)
{
  return !views.empty() && test(views.back());
}
} // namespace

// Version 1 installed and shared, version 2 published: one press of Update asks the package master
// again within seconds and installs version 2, byte for byte. Then one Save of sharing switched off
// ends the sharing.
TEST_F(HovlanTest, updatePressedOnceWhileTheGameIsSharedInstallsTheNextVersion)
{
  UpdaterServices services;
  ASSERT_TRUE(services.publish(1)) << services.problem;
  const std::string program = installLauncherIn(services.gameFolder());
  installProbedPages(services.gameFolder());
  test_files::write_file(services.file("settings.blk"), SHARED_GAME_SETTINGS);

  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // The job shares the game: the seeding's reports show the upload beside the end.
  PageView shown;
  ASSERT_TRUE(waitViews(
      program, launcher->pid(),
      [](const std::vector<PageView> &v)
      {
        return last_view_passes(v,
                                [](const PageView &p)
                                {
                                  const PageStat *upload = p.stat("Upload");
                                  return p.stage == GAME_UP_TO_DATE && p.installed == "1" && upload &&
                                         upload->value != "-";
                                });
      },
      shown, 60000))
      << logOf(program, launcher->pid());
  std::string why;
  ASSERT_TRUE(services.gameMatches(1, &why)) << why;

  ASSERT_TRUE(services.publish(2)) << services.problem;
  const size_t asked = services.web().requests(VERSION_CHECK_PATH).size();
  ASSERT_TRUE(waitDrawn(window));
  // "Update" is the page's first control.
  ASSERT_TRUE(pressKeys(window, {"Tab", "space"}));
  EXPECT_TRUE(testWaitFor(10000, [&] { return services.web().requests(VERSION_CHECK_PATH).size() > asked; }))
      << "no version request after the press\n"
      << logOf(program, launcher->pid());
  EXPECT_TRUE(testWaitFor(60000, [&] { return services.gameMatches(2, &why); }))
      << why << "\n"
      << logOf(program, launcher->pid());
  EXPECT_TRUE(waitViews(
      program, launcher->pid(),
      [](const std::vector<PageView> &v)
      {
        return last_view_passes(
            v, [](const PageView &p)
            { return p.stage == GAME_UP_TO_DATE && p.installed == "2" && p.fetching.empty(); });
      },
      shown, 30000))
      << shown.describe();
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-update-while-sharing"));

  // Sharing switched off and saved while the game is shared: the job runs again with it at once, and
  // ends once the game is found up to date, sharing nothing. From "Update", three Tabs reach the
  // sharing box and five more "Save settings".
  const size_t askedBeforeSave = services.web().requests(VERSION_CHECK_PATH).size();
  ASSERT_TRUE(pressKeys(window, {"Tab", "Tab", "Tab", "space", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
  EXPECT_TRUE(waitViews(
      program, launcher->pid(),
      [](const std::vector<PageView> &v)
      {
        return last_view_passes(
            v, [](const PageView &p)
            { return p.saved == "Saved" && p.stage == GAME_UP_TO_DATE && p.button == "Update"; });
      },
      shown, 30000))
      << shown.describe();
  EXPECT_GT(services.web().requests(VERSION_CHECK_PATH).size(), askedBeforeSave);
  EXPECT_TRUE(waitLog(program, launcher->pid(), "Thread \"LibUpdaterThread\" done"))
      << logOf(program, launcher->pid());
  EXPECT_NE(test_files::read_file(services.file("settings.blk")).find("seed:b=no"), std::string::npos);
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
}

// A limit typed in exponent form is saved as the number the box takes it for, or refused naming the
// bounds when that number is no whole one; never as the digits before the "e".
TEST_F(HovlanTest, aSpeedLimitTypedInExponentFormIsSavedAsTheNumberItIs)
{
  const std::string program = installLauncher("app");
  installProbedPages(temp_.file("app"));
  const std::string settings = temp_.file("app/settings.blk");
  test_files::write_file(settings, "download{\n  down_limit:b=no\n  down_speed:i=512000\n}\n");

  auto launcher = start(program, {"-dontrunpravel"});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine)) << logOf(program, launcher->pid());
  PageView shown;
  ASSERT_TRUE(waitViews(
      program, launcher->pid(), [](const std::vector<PageView> &v) { return !v.empty(); }, shown));
  ASSERT_TRUE(waitDrawn(window));
  struct Case
  {
    const char *name;
    std::vector<std::string> keys;
    const char *said;
  } cases[] = {
      // From the start of the page: five Shift+Tabs reach the download limit's box, which is ticked; the
      // next Tab reaches its speed, and three more "Save settings".
      {"1e3",
       {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space", "Tab", "ctrl+a", "1", "e",
        "3", "Tab", "Tab", "Tab", "space"},
       "Saved"},
      // From "Save settings": three Shift+Tabs reach the download speed. 15e-1 is 1.5.
      {"15e-1",
       {"shift+Tab", "shift+Tab", "shift+Tab", "ctrl+a", "1", "5", "e", "minus", "1", "Tab", "Tab", "Tab",
        "space"},
       "Could not save the settings: the download speed limit must be a whole number of KB/s from 0 to "
       "2097151, "
       "not 15e-1."},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pressKeys(window, c.keys));
    ASSERT_TRUE(waitViews(
        program, launcher->pid(),
        [&](const std::vector<PageView> &v) { return !v.empty() && v.back().saved == c.said; }, shown))
        << shown.describe();
    // 1000 KB/s; the refused save leaves the file as the first one wrote it.
    const std::string saved = test_files::read_file(settings);
    EXPECT_NE(saved.find("down_speed:i=1024000"), std::string::npos) << saved;
    EXPECT_NE(saved.find("down_limit:b=yes"), std::string::npos) << saved;
  }
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-settings-exponent"));
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  EXPECT_NE(test_files::read_file(settings).find("down_speed:i=1024000"), std::string::npos)
      << test_files::read_file(settings);
}

// A download limit of 1000 B/s, on, shows as 1 KB/s. Save pressed without a change while the game is
// shared writes it back as it was: the settings file stays byte for byte as the launcher wrote it,
// also after its close, and nothing runs again (no new run, no version request).
TEST_F(HovlanTest, aSaveWithoutAChangeKeepsTheSettingsAsTheyWereAndRunsNothingAgain)
{
  UpdaterServices services;
  ASSERT_NO_FATAL_FAILURE(installGame(services, {1}));
  const std::string program = installLauncherWithGame(services, SHARED_GAME_SETTINGS);
  const std::string settings = services.file("settings.blk");
  const auto shared = [](const std::vector<PageView> &v)
  {
    return last_view_passes(v,
                            [](const PageView &p)
                            {
                              const PageStat *upload = p.stat("Upload");
                              return p.stage == GAME_UP_TO_DATE && upload && upload->value != "-";
                            });
  };
  PageView shown;
  // The launcher writes the file in its own form at its close; the limit is then put in it.
  {
    auto launcher = start(program, {"-dontrunpravel"}, services.environment());
    const unsigned long window = waitWindow(launcher->pid());
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitViews(program, launcher->pid(), shared, shown, 60000)) << logOf(program, launcher->pid());
    closeWindow(window);
    ASSERT_EQ(exit_code(launcher->wait(30000)), 0);
  }
  std::string before = test_files::read_file(settings);
  for (const auto &[from, to] : {std::pair<std::string, std::string>{"down_limit:b=no", "down_limit:b=yes"},
                                 {"down_speed:i=0", "down_speed:i=1000"}})
  {
    const size_t at = before.find(from);
    ASSERT_NE(at, std::string::npos) << before;
    before.replace(at, from.size(), to);
  }
  test_files::write_file(settings, before);

  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(waitViews(program, launcher->pid(), shared, shown, 60000)) << logOf(program, launcher->pid());
  const size_t asked = services.web().requests(VERSION_CHECK_PATH).size();
  ASSERT_TRUE(waitDrawn(window));
  // "Save settings" is the page's last control: Shift+Tab from the start of the page reaches it.
  ASSERT_TRUE(pressKeys(window, {"shift+Tab", "space"}));
  ASSERT_TRUE(waitViews(
      program, launcher->pid(),
      [](const std::vector<PageView> &v)
      { return last_view_passes(v, [](const PageView &p) { return p.saved == "Saved"; }); },
      shown))
      << shown.describe();
  // A run asked for by the Save would show at once, in the view that says it was saved.
  EXPECT_EQ(shown.button, "Update") << shown.describe();
  EXPECT_EQ(shown.stage, GAME_UP_TO_DATE) << shown.describe();
  EXPECT_EQ(test_files::read_file(settings), before);
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-save-without-a-change"));
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  EXPECT_EQ(test_files::read_file(settings), before);
  EXPECT_EQ(services.web().requests(VERSION_CHECK_PATH).size(), asked);
  const std::string log = logOf(program, launcher->pid());
  EXPECT_EQ(log.find(kDownloadJobLine), log.rfind(kDownloadJobLine)) << "one run\n" << log;
  // The one run had the limit as the file gives it.
  EXPECT_NE(log.find("[libupdater] down_speed=1000\n"), std::string::npos) << log;
}

// A run that failed (the package master answers the version check of the installed game with 500),
// then Update while the package master holds the next version request: the page shows the new run
// starting, with its Restart button and without the old failure.
TEST_F(HovlanTest, aRunStartedAfterAFailedOneShowsItsOwnStateNotTheOldFailure)
{
  UpdaterServices services;
  ASSERT_NO_FATAL_FAILURE(installGame(services, {1}));
  const std::string program = installLauncherWithGame(services, SHARED_GAME_SETTINGS);
  services.web().reply(VERSION_CHECK_PATH, {.status = 500});

  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  PageView shown;
  ASSERT_TRUE(waitViews(
      program, launcher->pid(),
      [](const std::vector<PageView> &v)
      {
        return last_view_passes(
            v, [](const PageView &p)
            { return p.stage.starts_with("The update did not finish.") && p.button == "Update"; });
      },
      shown, 60000))
      << logOf(program, launcher->pid());

  TestGate held;
  services.web().reply(VERSION_CHECK_PATH, {.body = "1\n", .gate = held});
  const size_t asked = services.web().requests(VERSION_CHECK_PATH).size();
  ASSERT_TRUE(waitDrawn(window));
  ASSERT_TRUE(pressKeys(window, {"Tab", "space"}));
  ASSERT_TRUE(testWaitFor(kTestProgramWaitMs,
                          [&] { return services.web().requests(VERSION_CHECK_PATH).size() > asked; }))
      << logOf(program, launcher->pid());
  EXPECT_TRUE(waitViews(
      program, launcher->pid(),
      [](const std::vector<PageView> &v)
      {
        return last_view_passes(v,
                                [](const PageView &p) {
                                  return p.stage == "Starting..." && p.error.empty() && p.button == "Restart";
                                });
      },
      shown, 20000))
      << shown.describe();
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-new-run-after-failure"));
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0) << logOf(program, launcher->pid());
  held.release();
}
