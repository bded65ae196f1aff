// The launcher program installing a game: the app page's download runs the real updater driver against
// the loopback services of the updater tests (a slow web seed), the page shows the progress (a
// screenshot mid-download), closing the window mid-download stops the job and ends the launcher with
// 0, the next start finishes the installation, and a start after a new version updates the game. A
// launcher whose package master does not answer says why on its page.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testWait.h"
#include "updaterServices.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <filesystem>

namespace
{
// The launcher's settings: the services' project, no DHT nor uTP.
const char *const SETTINGS = "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n}\n";

// Bytes written to disk in the game folder, apart from the launcher's own files.
uint64_t game_bytes(const UpdaterServices &services)
{
  uint64_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(services.gameFolder(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
  {
    const std::string name = it->path().filename().string();
    if (name == "hovlan" || name == "scapp.zip" || name == "settings.blk" || name == ".launcher_log")
    {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    // Blocks, not sizes: the downloader may make its files at full size before their data comes.
    if (it->is_regular_file() && stat(it->path().c_str(), &st) == 0) total += uint64_t(st.st_blocks) * 512;
  }
  return total;
}
} // namespace

TEST_F(HovlanTest, appPageInstallsAndUpdatesTheGameShowingProgressAndClosesMidDownload)
{
  UpdaterServices services(UpdaterServices::kGameSize, 128 * 1024);
  ASSERT_TRUE(services.publish(1)) << services.problem;
  const std::string program = installLauncherIn(services.gameFolder());
  const std::string settings = services.file("settings.blk");
  test_files::write_file(settings, SETTINGS);
  const utimbuf old{1000000000, 1000000000};
  ASSERT_EQ(utime(settings.c_str(), &old), 0);

  // The first start: closed once part of the game has come.
  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // Far enough for speed reports averaged over samples (the first ones carry 0), short of the end.
  ASSERT_TRUE(testWaitFor(60000, [&] { return game_bytes(services) > UpdaterServices::kGameSize * 2 / 5; }))
      << logOf(program, launcher->pid());
  sleep(1); // the page shows the latest report
  EXPECT_TRUE(screenshot("hovlan-download"));
  std::string why;
  ASSERT_FALSE(services.gameMatches(1, &why)) << "the download ended before the window closed";
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  std::string log = logOf(program, launcher->pid());
  EXPECT_NE(log.find("[libupdater] Started updater"), std::string::npos) << log;
  EXPECT_NE(log.find("Stopping libupdater..."), std::string::npos) << log;
  EXPECT_NE(log.find("Stopped for "), std::string::npos) << log;
  struct stat st;
  ASSERT_EQ(stat(settings.c_str(), &st), 0);
  EXPECT_NE(st.st_mtime, old.modtime) << "the settings are saved on exit";

  // The next start finishes the installation; the page then shows the game as up to date.
  launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long second = waitWindow(launcher->pid());
  ASSERT_NE(second, 0u);
  EXPECT_TRUE(testWaitFor(120000, [&] { return services.gameMatches(1, nullptr); }))
      << logOf(program, launcher->pid());
  sleep(2);
  EXPECT_TRUE(screenshot("hovlan-installed"));
  closeWindow(second);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
  log = logOf(program, launcher->pid());
  EXPECT_NE(log.find("Stopped for "), std::string::npos) << log;

  // A new version: the next start brings the game up to it.
  ASSERT_TRUE(services.publish(2)) << services.problem;
  launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long third = waitWindow(launcher->pid());
  ASSERT_NE(third, 0u);
  EXPECT_TRUE(testWaitFor(120000, [&] { return services.gameMatches(2, &why); }))
      << why << "\n"
      << logOf(program, launcher->pid());
  closeWindow(third);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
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
  EXPECT_TRUE(testWaitFor(30000,
                          [&]
                          {
                            const std::vector<PageView> views = pageViews(program, launcher->pid());
                            return !views.empty() && views.back().stage == said;
                          }))
      << logOf(program, launcher->pid());
  sleep(2); // a page that has just started may not have painted yet
  EXPECT_TRUE(screenshot("hovlan-download-error"));
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
}
