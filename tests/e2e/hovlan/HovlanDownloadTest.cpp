// The launcher program installing a game: the app page's download runs the real updater driver against
// the loopback services of the updater tests (a slow web seed), the page shows the progress (read from
// its test probe's log, and screenshots at two moments of the download), closing the window
// mid-download stops the job and ends the launcher with 0, and the next start finishes the
// installation showing the version being fetched apart from the installed one. A start after a new
// version updates the game. A launcher whose package master does not answer says why on its page, and
// so does one whose folder cannot be written.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "tools/gameMaker/gameMaker.h"
#include "updaterServices.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <filesystem>

namespace
{
// The launcher's settings: the services' project, no DHT nor uTP.
const char *const SETTINGS = "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n}\n";

// Bytes of the game's own files (those of its manifest) written to disk in the game folder.
uint64_t game_bytes(const UpdaterServices &services)
{
  uint64_t total = 0;
  for (const SampleFile &f : sampleGameFiles(UpdaterServices::kGameSize, 1))
  {
    struct stat st;
    // Blocks, not sizes: the downloader may make its files at full size before their data comes.
    if (stat(services.file(f.path).c_str(), &st) == 0) total += uint64_t(st.st_blocks) * 512;
  }
  return total;
}

// The place of every statistic's label in the view, for comparing two views.
std::vector<std::string> label_places(const PageView &view)
{
  std::vector<std::string> places;
  for (const PageStat &s : view.stats)
    places.push_back(s.label + " at " + std::to_string(s.x) + "," + std::to_string(s.y));
  return places;
}

bool shows_speed(const PageView &view)
{
  const PageStat *speed = view.stat("Speed");
  return speed && speed->value != "-";
}

const std::string UP_TO_DATE = "The game is up to date";

// What every view from the one that first showed the game up to date on gets wrong about the end
// (empty when nothing): the job's end must stay shown as complete, nothing left and no time left,
// whatever the reports of the seeding that follows carry.
std::string end_not_kept(const std::vector<PageView> &views)
{
  std::string wrong;
  bool ended = false;
  for (const PageView &v : views)
  {
    ended = ended || v.stage == UP_TO_DATE;
    if (!ended) continue;
    const PageStat *left = v.stat("Left");
    const PageStat *time = v.stat("Time left");
    if (v.stage != UP_TO_DATE || v.bar.rfind("100", 0) != 0 || !left || left->value != "0 B" || !time ||
        time->value != "0 s")
      wrong += "at " + std::to_string(v.at) + " s: stage \"" + v.stage + "\", bar " + v.bar + ", left " +
               (left ? left->value : "none") + ", time left " + (time ? time->value : "none") + "\n";
  }
  return ended ? wrong : "the game was never shown up to date\n";
}
} // namespace

TEST_F(HovlanTest, appPageInstallsTheGameShowingProgressAndClosesMidDownload)
{
  // 80 KiB/s: the game takes about 40 s, so that the page shows speeds above 0 (from the twelfth
  // status report on) well before 60 %. The web seed is held still from the 60 % moment until the
  // window has closed, so that the close comes before the end however slowly a loaded machine runs
  // the screenshot and the close.
  UpdaterServices services(UpdaterServices::kGameSize, 80 * 1024);
  ASSERT_TRUE(services.publish(1)) << services.problem;
  const std::string program = installLauncherIn(services.gameFolder());
  installProbedPages(services.gameFolder());
  const std::string settings = services.file("settings.blk");
  test_files::write_file(settings, SETTINGS);
  const utimbuf old{1000000000, 1000000000};
  ASSERT_EQ(utime(settings.c_str(), &old), 0);

  // The first start: closed once part of the game has come.
  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // The page at a moment of the download: once that share of the game is on disk and the page shows
  // statistics (with a speed above 0 where asked: the first reports of a download carry 0 by design).
  const auto moment = [&](uint64_t percent, bool speed, const std::string &name, bool hold)
  {
    PageView view;
    EXPECT_TRUE(testWaitFor(60000,
                            [&]
                            {
                              if (game_bytes(services) < UpdaterServices::kGameSize * percent / 100)
                                return false;
                              const std::vector<PageView> views = pageViews(program, launcher->pid());
                              if (views.empty() || !shows_speed(views.back())) return false;
                              view = views.back();
                              return !speed || view.stat("Speed")->value.rfind("0 ", 0) != 0;
                            }))
        << name << "\n"
        << logOf(program, launcher->pid());
    if (hold) services.holdWebSeed(true);
    EXPECT_TRUE(screenshotOf(window, view, name));
    return view;
  };
  const PageView early = moment(10, false, "hovlan-download-10", false);
  const PageView later = moment(60, true, "hovlan-download-60", true);
  // Figures of other widths leave every label where it was, and the two speed-limit inputs line up.
  EXPECT_EQ(label_places(early), label_places(later));
  EXPECT_EQ(early.stats.size(), 7u);
  ASSERT_EQ(later.inputs.size(), 2u);
  EXPECT_EQ(later.inputs[0], later.inputs[1]);
  std::string why;
  ASSERT_FALSE(services.gameMatches(1, &why)) << "the download ended before the window closed";
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  services.holdWebSeed(false);
  std::string log = logOf(program, launcher->pid());
  EXPECT_NE(log.find("[libupdater] Started updater"), std::string::npos) << log;
  EXPECT_NE(log.find("Stopping libupdater..."), std::string::npos) << log;
  EXPECT_NE(log.find("Stopped for "), std::string::npos) << log;
  struct stat st;
  ASSERT_EQ(stat(settings.c_str(), &st), 0);
  EXPECT_NE(st.st_mtime, old.modtime) << "the settings are saved on exit";

  // The next start finishes the installation: meanwhile the page shows version 1 as being fetched, not
  // as installed; then as installed, and the game as up to date.
  launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long second = waitWindow(launcher->pid());
  ASSERT_NE(second, 0u);
  PageView fetching;
  EXPECT_TRUE(waitViews(
      program, launcher->pid(),
      [](const std::vector<PageView> &views)
      {
        return !views.empty() && views.back().installed == "not installed" && views.back().fetching == "1" &&
               views.back().stage == "Downloading";
      },
      fetching, 30000))
      << logOf(program, launcher->pid());
  EXPECT_TRUE(screenshotOf(second, fetching, "hovlan-version-being-fetched"));
  EXPECT_TRUE(testWaitFor(120000, [&] { return services.gameMatches(1, nullptr); }))
      << logOf(program, launcher->pid());
  // Shown with the bar grown to its end.
  PageView installed;
  EXPECT_TRUE(waitViews(
      program, launcher->pid(),
      [](const std::vector<PageView> &views)
      {
        return !views.empty() && views.back().installed == "1" && views.back().fetching.empty() &&
               views.back().stage == UP_TO_DATE && views.back().bar.starts_with("100");
      },
      installed, 30000))
      << logOf(program, launcher->pid());
  EXPECT_TRUE(screenshotOf(second, installed, "hovlan-installed"));
  // The reports after the end (the seeding's start with the download's last status) left it shown.
  EXPECT_EQ(end_not_kept(pageViews(program, launcher->pid())), "") << logOf(program, launcher->pid());
  closeWindow(second);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  log = logOf(program, launcher->pid());
  EXPECT_NE(log.find("Stopped for "), std::string::npos) << log;
}

// A start after a new version was published brings the installed game up to it, and the page then
// shows the new version as installed. The web seed has no rate limit here: the first start installs
// version 1 at once.
TEST_F(HovlanTest, appPageUpdatesAnInstalledGameToANewVersion)
{
  UpdaterServices services;
  ASSERT_TRUE(services.publish(1)) << services.problem;
  const std::string program = installLauncherIn(services.gameFolder());
  installProbedPages(services.gameFolder());
  test_files::write_file(services.file("settings.blk"), SETTINGS);
  // The game of that version is in place and the page shows it as installed.
  const auto installed = [&](const std::string &version, pid_t pid)
  {
    std::string why;
    EXPECT_TRUE(testWaitFor(60000, [&] { return services.gameMatches(std::stoi(version), &why); }))
        << why << "\n"
        << logOf(program, pid);
    EXPECT_TRUE(testWaitFor(30000,
                            [&]
                            {
                              const std::vector<PageView> views = pageViews(program, pid);
                              return !views.empty() && views.back().installed == version &&
                                     views.back().fetching.empty();
                            }))
        << logOf(program, pid);
  };
  for (const std::string version : {"1", "2"})
  {
    SCOPED_TRACE(version);
    if (version == "2")
    {
      ASSERT_TRUE(services.publish(2)) << services.problem;
    }
    auto launcher = start(program, {"-dontrunpravel"}, services.environment());
    const unsigned long window = waitWindow(launcher->pid());
    ASSERT_NE(window, 0u);
    installed(version, launcher->pid());
    closeWindow(window);
    EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  }

  // A start with the game up to date seeds at once; the seeding's statuses (once a second) carry
  // nothing left, no time left and 0 %, and the page keeps showing the end with them.
  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(testWaitFor(30000,
                          [&]
                          {
                            const std::vector<PageView> views = pageViews(program, launcher->pid());
                            return !views.empty() && views.back().stage == UP_TO_DATE;
                          }))
      << logOf(program, launcher->pid());
  sleep(3);
  EXPECT_EQ(end_not_kept(pageViews(program, launcher->pid())), "") << logOf(program, launcher->pid());
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
}

// Restart, then "Check files", pressed while the package master holds the version request: each stops
// a run that has learnt nothing of the game's files yet, and that run leaves the status file as it was
// (it lists every file of the installed game complete), as does the run the window's close stops.
TEST_F(HovlanTest, restartAndCheckFilesWhileTheVersionRequestWaitsLeaveTheStatusFileAsItWas)
{
  UpdaterServices services;
  ASSERT_NO_FATAL_FAILURE(installGame(services, {1}));
  const std::string status = services.file("content/game.blk");
  const std::string before = test_files::read_file(status);
  ASSERT_NE(before.find("status:i="), std::string::npos) << before;
  const std::string program = installLauncherIn(services.gameFolder());
  test_files::write_file(services.file("settings.blk"), SETTINGS);
  TestGate held;
  services.web().reply("/tsitem/get_version.php", {.body = "1\n", .gate = held});
  const auto versionAsked = [&](size_t times)
  {
    return testWaitFor(kTestProgramWaitMs,
                       [&] { return services.web().requests("/tsitem/get_version.php").size() >= times; });
  };

  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(versionAsked(1)) << logOf(program, launcher->pid());
  ASSERT_TRUE(waitDrawn(window));
  // "Restart" is the page's first control, "Check files" the next. The next run asks for the version
  // once the run the press stopped has ended.
  ASSERT_TRUE(pressKeys(window, {"Tab", "space"}));
  ASSERT_TRUE(versionAsked(2)) << logOf(program, launcher->pid());
  EXPECT_EQ(test_files::read_file(status), before) << "after Restart";
  ASSERT_TRUE(pressKeys(window, {"Tab", "space"}));
  ASSERT_TRUE(versionAsked(3)) << logOf(program, launcher->pid());
  EXPECT_EQ(test_files::read_file(status), before) << "after Check files";
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0) << logOf(program, launcher->pid());
  EXPECT_EQ(test_files::read_file(status), before) << "after the close";
  const std::string log = logOf(program, launcher->pid());
  EXPECT_EQ(log.find(status + " saved"), std::string::npos) << log;
  EXPECT_EQ(log.find("Warning: download routine"), std::string::npos) << log;
  held.release();
}

// The package master does not answer (the fixture's services are a closed loopback port): the page
// says that the game's file list could not be downloaded, and why.
TEST_F(HovlanTest, appPageSaysWhyTheGameCouldNotBeDownloaded)
{
  const std::string program = installLauncher("app");
  installProbedPages(temp_.file("app"));
  auto launcher = start(program, {"-dontrunpravel"});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  const std::string said = "The update did not finish. The file list of the game could not be downloaded "
                           "(Couldn't connect to server).";
  PageView shown;
  EXPECT_TRUE(waitViews(
      program, launcher->pid(),
      [&](const std::vector<PageView> &views) { return !views.empty() && views.back().stage == said; }, shown,
      30000))
      << logOf(program, launcher->pid());
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-download-error"));
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
}

// An installed game whose package master refuses the version check (the fixture's closed port): the
// launcher checks the installed files, then its page says that the package master could not be reached
// and why, and still shows the installed version, the game whole as it is; nothing is up to date, and
// the bar is not full.
TEST_F(HovlanTest, appPageSaysThePackageMasterCouldNotBeReachedAndKeepsTheInstalledVersion)
{
  UpdaterServices services;
  ASSERT_NO_FATAL_FAILURE(installGame(services, {1}));
  const std::string program = installLauncherWithGame(services, SETTINGS);
  std::vector<std::string> env;
  for (const std::string &e : services.environment())
    if (!e.starts_with("VORNAK_PACKAGE_MASTER_HOST=")) env.push_back(e);
  auto launcher = start(program, {"-dontrunpravel"}, env);
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  const std::string said =
      "The update did not finish. The update server could not be reached (the version check "
      "at the package master 127.0.0.1:1 failed: Couldn't connect to server).";
  PageView shown;
  EXPECT_TRUE(waitViews(
      program, launcher->pid(),
      [&](const std::vector<PageView> &views)
      { return !views.empty() && views.back().stage == said && views.back().button == "Update"; },
      shown, 30000))
      << logOf(program, launcher->pid());
  EXPECT_EQ(shown.installed, "1");
  EXPECT_EQ(shown.fetching, "");
  // The run stopped at its version check once the files were checked: the bar is not full, as it is
  // for a game up to date.
  EXPECT_EQ(shown.bar, "0%");
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-package-master-unreachable"));
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  const std::string log = logOf(program, launcher->pid());
  EXPECT_NE(log.find("[libupdater] Checking files..."), std::string::npos) << log;
  for (const PageView &v : pageViews(program, launcher->pid()))
    EXPECT_NE(v.stage, UP_TO_DATE) << v.describe();
  std::string why;
  EXPECT_TRUE(services.gameMatches(1, &why)) << why;
}

// The launcher's folder, which is the game's, on a read-only file system: the game's manifest cannot be
// saved there, and the page says so naming the folder and the system's reason.
TEST_F(HovlanTest, appPageSaysWhichFolderCouldNotBeWrittenAndWhy)
{
  if (testRunProgram({"unshare", "-m", "true"}) != 0) GTEST_SKIP() << "no mount namespace of our own here";
  UpdaterServices services;
  ASSERT_TRUE(services.publish(1)) << services.problem;
  const std::string folder = services.gameFolder();
  const std::string program = installLauncherIn(folder);
  installProbedPages(folder);
  test_files::write_file(services.file("settings.blk"), SETTINGS);
  // Read-only for the launcher alone, with no log file in the folder: the log goes to its output.
  auto launcher = std::make_unique<Launched>("unshare", read_only_folder_command(folder, {program, "-dontrunpravel"}),
                                             temp_.file("output.txt"), services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u) << output();
  const std::string why =
      "The game could not be updated (the folder " + folder + " cannot be written: Read-only file system).";
  PageView shown;
  EXPECT_TRUE(testWaitFor(30000,
                          [&]
                          {
                            const std::vector<PageView> views = page_views(output());
                            if (views.empty()) return false;
                            shown = views.back();
                            return shown.stage.find(why) != std::string::npos ||
                                   shown.error.find(why) != std::string::npos;
                          }))
      << output();
  EXPECT_NE(output().find("Couldn't save file " + folder + "/game.tsp"), std::string::npos) << output();
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-read-only-folder"));
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0) << output();
}
