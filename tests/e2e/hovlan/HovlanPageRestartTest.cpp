// The launcher's page after its web process was killed mid-download: the page comes back, shows the
// running download's progress again and gets its end, while the download itself goes on untouched.
// The probed app page set writes what the page shows to the launcher's log.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "testPaths.h"
#include "updaterServices.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace
{
const char *const RESTART_SETTINGS =
    "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n}\n";

// The progress bar's filled part, in percent.
double filled(const PageView &v)
{
  return std::atof(v.bar.c_str());
}

std::string stat_value(const PageView &v, const std::string &label)
{
  const PageStat *s = v.stat(label);
  return s ? s->value : std::string();
}
} // namespace

TEST_F(HovlanTest, aPageWhoseWebProcessDiedMidDownloadShowsTheDownloadAgainAndItsEnd)
{
  // About 48 seconds of download: time to see it, kill the page and see it again.
  UpdaterServices services(UpdaterServices::kGameSize, 64 * 1024);
  ASSERT_TRUE(services.publish(1)) << services.problem;
  const std::string program = installLauncherIn(services.gameFolder());
  installProbedPages(services.gameFolder());
  test_files::write_file(services.file("settings.blk"), RESTART_SETTINGS);

  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  const auto log = [&] { return logOf(program, launcher->pid()); };
  const auto views = [&] { return pageViews(program, launcher->pid()); };
  // Downloading, with the figures shown.
  std::string firstPage;
  ASSERT_TRUE(testWaitFor(60000,
                          [&]
                          {
                            for (const PageView &v : views())
                              if (v.stage == "Downloading" && filled(v) > 0 && stat_value(v, "Speed") != "-")
                                firstPage = v.page;
                            return !firstPage.empty();
                          }))
      << log();
  ASSERT_FALSE(services.gameMatches(1, nullptr)) << "the download ended before the page was killed";

  const std::vector<pid_t> killed = testChildProcesses(launcher->pid(), "WebKitWebProces");
  ASSERT_FALSE(killed.empty());
  for (pid_t p : killed) kill(p, SIGKILL);

  // The page comes back and shows the download again, long before its end.
  PageView again;
  ASSERT_TRUE(testWaitFor(60000,
                          [&]
                          {
                            for (const PageView &v : views())
                              if (v.page != firstPage && v.stage == "Downloading" && filled(v) > 0 &&
                                  stat_value(v, "Left") != "-")
                              {
                                again = v;
                                return true;
                              }
                            return false;
                          }))
      << log();
  const bool unfinished = !services.gameMatches(1, nullptr);
  EXPECT_TRUE(screenshotOf(window, again, "hovlan-page-after-web-process-kill"));
  EXPECT_TRUE(unfinished) << "the download ended before the page showed it again";
  // A killed web process is a zombie until the launcher has reaped it, which it does in its own time.
  for (pid_t p : killed) EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return kill(p, 0) != 0; })) << p;
  // The measured window: from the host's reload to the page showing the download.
  std::string text = log();
  const size_t reload = text.find("The page's web process ");
  ASSERT_NE(reload, std::string::npos) << text;
  const double reloadAt = std::atof(text.c_str() + text.rfind('\n', reload) + 1);
  printf("The page showed the download again %.2f s after the reload\n", again.at - reloadAt);

  // Its end reaches the new page: onDone gives the button back its "Update". The files are complete
  // before the job's end (hash checks, the status file) and the page's paint: a loaded machine has
  // taken more than 10 s between them.
  EXPECT_TRUE(testWaitFor(120000, [&] { return services.gameMatches(1, nullptr); })) << log();
  EXPECT_TRUE(testWaitFor(30000,
                          [&]
                          {
                            for (const PageView &v : views())
                              if (v.page == again.page && v.button == "Update") return true;
                            return false;
                          }))
      << log();
  text = log();
  // One job all along: never restarted.
  EXPECT_EQ(text.find("[libupdater] Started updater"), text.rfind("[libupdater] Started updater")) << text;
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
}
