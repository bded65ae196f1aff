// The launcher's page after its web process was killed mid-download: the page comes back, shows the
// running download's progress again and gets its end, while the download itself goes on untouched.
// A probe added to the app page writes what the page shows to the launcher's log.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "testPaths.h"
#include "updaterServices.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace
{
const char *const RESTART_SETTINGS =
    "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n}\n";

// One line of the probe: what one document of the page showed, and when (seconds since the start).
struct Shown
{
  double at = 0;
  std::string page;
  std::string stage, bar, speed, left, button;
  // The progress bar's filled part, in percent.
  double filled() const { return std::atof(bar.c_str()); }
};

std::string probe_field(const std::string &line, const std::string &name)
{
  const size_t at = line.find(name + "=");
  if (at == std::string::npos) return std::string();
  const size_t from = at + name.size() + 1, end = line.find(';', from);
  return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The seconds since the start at the head of a log line ("  12.34 [D]  ...").
double log_seconds(const std::string &line)
{
  return std::atof(line.c_str());
}

std::vector<Shown> probe_lines(const std::string &log)
{
  std::vector<Shown> out;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line))
  {
    const size_t at = line.find("probe ");
    const size_t colon = at == std::string::npos ? at : line.find(": ", at);
    if (colon == std::string::npos) continue;
    Shown s;
    s.at = log_seconds(line);
    s.page = line.substr(at + 6, colon - at - 6);
    s.stage = probe_field(line, "stage");
    s.bar = probe_field(line, "bar");
    s.speed = probe_field(line, "speed");
    s.left = probe_field(line, "left");
    s.button = probe_field(line, "button");
    out.push_back(s);
  }
  return out;
}
} // namespace

TEST_F(HovlanTest, aPageWhoseWebProcessDiedMidDownloadShowsTheDownloadAgainAndItsEnd)
{
  // About 48 seconds of download: time to see it, kill the page and see it again.
  UpdaterServices services(UpdaterServices::kGameSize, 64 * 1024);
  ASSERT_TRUE(services.publish(1)) << services.problem;
  const std::string program = installLauncherIn(services.gameFolder());
  const std::string pages = services.file("scapp.zip");
  ASSERT_EQ(testRunProgram({"python3", kAddPageProbe, pages, pages + ".tmp", kPageProbe}), 0);
  ASSERT_EQ(rename((pages + ".tmp").c_str(), pages.c_str()), 0);
  test_files::write_file(services.file("settings.blk"), RESTART_SETTINGS);

  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  ASSERT_NE(waitWindow(launcher->pid()), 0u);
  const auto log = [&] { return logOf(program, launcher->pid()); };
  // Downloading, with the figures shown.
  std::string firstPage;
  ASSERT_TRUE(testWaitFor(60000,
                          [&]
                          {
                            for (const Shown &s : probe_lines(log()))
                              if (s.stage == "Downloading" && s.filled() > 0 && s.speed != "-")
                                firstPage = s.page;
                            return !firstPage.empty();
                          }))
      << log();
  ASSERT_FALSE(services.gameMatches(1, nullptr)) << "the download ended before the page was killed";

  const std::vector<pid_t> killed = testChildProcesses(launcher->pid(), "WebKitWebProces");
  ASSERT_FALSE(killed.empty());
  for (pid_t p : killed) kill(p, SIGKILL);

  // The page comes back and shows the download again, long before its end.
  Shown again;
  ASSERT_TRUE(testWaitFor(60000,
                          [&]
                          {
                            for (const Shown &s : probe_lines(log()))
                              if (s.page != firstPage && s.stage == "Downloading" && s.filled() > 0 &&
                                  s.left != "-")
                              {
                                again = s;
                                return true;
                              }
                            return false;
                          }))
      << log();
  const bool unfinished = !services.gameMatches(1, nullptr);
  sleep(2); // the new page paints what it has been given
  EXPECT_TRUE(screenshot("hovlan-page-after-web-process-kill"));
  EXPECT_TRUE(unfinished) << "the download ended before the page showed it again";
  for (pid_t p : killed) EXPECT_NE(kill(p, 0), 0) << p;
  // The measured window: from the host's reload to the page showing the download.
  std::string text = log();
  const size_t reload = text.find("The page's web process ");
  ASSERT_NE(reload, std::string::npos) << text;
  const double reloadAt = log_seconds(text.substr(text.rfind('\n', reload) + 1));
  printf("The page showed the download again %.2f s after the reload\n", again.at - reloadAt);

  // Its end reaches the new page: onDone gives the button back its "Update".
  EXPECT_TRUE(testWaitFor(120000, [&] { return services.gameMatches(1, nullptr); })) << log();
  EXPECT_TRUE(testWaitFor(kTestWaitMs,
                          [&]
                          {
                            for (const Shown &s : probe_lines(log()))
                              if (s.page == again.page && s.button == "Update") return true;
                            return false;
                          }))
      << log();
  text = log();
  // One job all along: never restarted.
  EXPECT_EQ(text.find("[libupdater] Started updater"), text.rfind("[libupdater] Started updater")) << text;
  closeWindow(windowOf(launcher->pid()));
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
}
