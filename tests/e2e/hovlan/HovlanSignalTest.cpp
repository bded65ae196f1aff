// The launcher program ended by a signal, as a logout or kill ends it: SIGTERM in the middle of a game
// download (the loopback services of the updater tests, a slow web seed) and SIGHUP end it as its
// window's close does, with the settings saved, the download job stopped in order, its socket and
// page data removed, and a next start that finishes the download.
#include "hovlanFixture.h"

#include "support/net/TestChildProcess.h"
#include "support/testFiles.h"
#include "support/textOrder.h"
#include "updaterServices.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// The launcher's settings for the services' game: no DHT nor uTP.
const char *const kSignalGameSettings =
    "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n}\n";

// The names in a folder.
std::vector<std::string> entries_of(const std::string &folder)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str()))
  {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Checks how a launcher ended by the signal ended (its wait status and log): with the exit code of a
// closed window, the signal and the job's stop in its log, and nothing of the process left in its
// runtime folder but what WebKit's helper processes, which outlive the launcher briefly, may write
// into its page data folder again after the launcher removed it (a close of the window shares that;
// the next start removes it). The lock files stay after any run.
void expect_closed_cleanly(int status, pid_t pid, const std::string &log, const std::string &signal,
                           const std::string &runtime)
{
  EXPECT_EQ(exit_code(status), 0);
  EXPECT_TRUE(test_in_order(
      log, {"Received " + signal + ": closing the launcher", "Stopping libupdater...", "Stopped for "}))
      << log;
  const std::string pageData = "page-" + std::to_string(pid);
  EXPECT_NE(log.find("Folder " + runtime + "/" + pageData + "/"), std::string::npos)
      << "page data not removed";
  for (const std::string &name : entries_of(runtime))
    EXPECT_TRUE(name.ends_with(".lock") || name == pageData) << name << " is left in the runtime folder";
}
} // namespace

TEST_F(HovlanTest, sigtermMidDownloadEndsTheLauncherAsItsCloseDoesAndTheNextStartFinishes)
{
  UpdaterServices services(UpdaterServices::kGameSize, 128 * 1024);
  ASSERT_TRUE(services.publish(1)) << services.problem;
  const std::string program = installLauncherIn(services.gameFolder());
  const std::string settings = services.file("settings.blk");
  test_files::write_file(settings, kSignalGameSettings);
  // The services name the launcher's runtime folder.
  const std::string runtime = services.dir().file("run/vornak");

  auto launcher = start(program, {"-dontrunpravel"}, services.environment());
  ASSERT_NE(waitWindow(launcher->pid()), 0u);
  ASSERT_TRUE(testWaitFor(60000, [&] { return services.webSeedBytes() > UpdaterServices::kGameSize / 5; }))
      << logOf(program, launcher->pid());
  ASSERT_FALSE(services.gameMatches(1, nullptr)) << "the download ended before the signal";
  const std::vector<std::string> running = entries_of(runtime);
  for (const std::string &own :
       {"hovlan-" + std::to_string(launcher->pid()) + ".sock", "page-" + std::to_string(launcher->pid())})
    EXPECT_NE(std::find(running.begin(), running.end(), own), running.end()) << own;

  ASSERT_EQ(kill(launcher->pid(), SIGTERM), 0);
  const int status = launcher->wait(30000);
  expect_closed_cleanly(status, launcher->pid(), logOf(program, launcher->pid()), "SIGTERM", runtime);
  // Saved as the launcher holds it: the defaults of the app pages merged in.
  EXPECT_NE(test_files::read_file(settings), kSignalGameSettings) << "the settings are saved on the signal";

  // The next start takes the download up and finishes it.
  launcher = start(program, {"-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(testWaitFor(120000, [&] { return services.gameMatches(1, nullptr); }))
      << logOf(program, launcher->pid());
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
}

TEST_F(HovlanTest, sighupEndsTheLauncherAsItsCloseDoes)
{
  const std::string program = installLauncher("app");
  auto launcher = start(program, {"--no-check"});
  ASSERT_NE(waitWindow(launcher->pid()), 0u);
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine));
  ASSERT_EQ(kill(launcher->pid(), SIGHUP), 0);
  const int status = launcher->wait(30000);
  expect_closed_cleanly(status, launcher->pid(), logOf(program, launcher->pid()), "SIGHUP",
                        temp_.file("runtime/vornak"));
  EXPECT_EQ(access(temp_.file("app/settings.blk").c_str(), F_OK), 0) << "the configuration is saved";
}
