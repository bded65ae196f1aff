// Background updates switched on and off on the app page as a person does it, from the keyboard: the
// launcher registers its game with the tray agent in the user's folders (the target file, the installed
// agent, its autostart entry) and starts the agent, a recording stand-in that ends by itself.
#include "hovlanFixture.h"

#include "support/net/TestChildProcess.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "testPaths.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// The files of a folder, their paths sorted.
std::vector<std::string> files_in(const std::string &folder)
{
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file()) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool exists(const std::string &path)
{
  return access(path.c_str(), F_OK) == 0;
}
} // namespace

TEST_F(HovlanTest, bgUpdateBoxRegistersTheGameWithTheAgentAndUnregistersIt)
{
  const std::string program = installLauncher("app");
  // The launcher installs the agent from its own folder.
  fs::copy_file(kAgentStandin, temp_.file("app/vnagent"));
  chmod(temp_.file("app/vnagent").c_str(), 0755);
  const std::string records = temp_.file("records");
  mkdir(records.c_str(), 0700);
  // The agent inherits the launcher's environment, less the credentials the launcher was given.
  auto launcher =
      start(program, {}, {"VN_AGENT_RECORD=" + records, "DMM_USER_ID=4242", "DMM_TOKEN=e2e-one-time-token"});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine));
  // Keys typed while the view is still being laid out and painted may go nowhere: the person presses
  // them once the page shows.
  ASSERT_TRUE(waitDrawn(window)) << "the app page was not painted";

  const std::string targets = dataFolder() + "/Vornak/VnAgent/targets";
  const std::string installFolder = dataFolder() + "/Vornak/Program Files (x86)/VnAgent";
  const std::string agent = installFolder + "/vnagent";
  const std::string entry = configFolder() + "/autostart/Vornak.Net Agent.desktop";
  const std::string settings = temp_.file("app/settings.blk");

  // The box is the page's third control, after "Update" and "Check files".
  ASSERT_TRUE(pressKeys(window, {"Tab", "Tab", "Tab", "space"}));
  ASSERT_TRUE(waitLog(program, launcher->pid(), "Started " + agent)) << logOf(program, launcher->pid());
  sleep(2); // let the page paint the box
  EXPECT_TRUE(screenshot("hovlan-bg-update-on"));

  const std::vector<std::string> targetFiles = files_in(targets);
  ASSERT_EQ(targetFiles.size(), 1u);
  const std::string target = test_files::read_file(targetFiles[0]);
  EXPECT_TRUE(target.starts_with("folder:t=\"" + temp_.file("app") + "\"\nproject:t=\"galeward\"\n")) << target;
  EXPECT_NE(test_files::read_file(entry).find("Exec=\"" + agent + "\""), std::string::npos)
      << test_files::read_file(entry);
  // Saved once the page has learnt that the registration was made.
  EXPECT_TRUE(
      testWaitFor(kTestWaitMs, [&]
                  { return test_files::read_file(settings).find("bg_update:b=yes") != std::string::npos; }))
      << test_files::read_file(settings);
  // The default language of a fresh agent comes from the launcher's configuration.
  EXPECT_EQ(test_files::read_file(dataFolder() + "/Vornak/VnAgent/vnagent.blk"), "language:t=\"English\"");

  // The stand-in recorded its start: the installed copy, in its folder, in a session of its own.
  std::vector<std::string> starts;
  EXPECT_TRUE(testWaitFor(kTestWaitMs,
                          [&]
                          {
                            starts = files_in(records);
                            return starts.size() == 1 && !starts[0].ends_with(".tmp");
                          }));
  ASSERT_EQ(starts.size(), 1u);
  const std::string start = test_files::read_file(starts[0]);
  EXPECT_TRUE(start.starts_with("arg=" + agent + "\ncwd=" + installFolder + "\nleader=1\n")) << start;
  EXPECT_EQ(start.find("env=DMM_"), std::string::npos) << start;
  EXPECT_NE(start.find("env=VN_AGENT_RECORD="), std::string::npos) << start;

  // Off again: the last target goes, and with it the start at login.
  ASSERT_TRUE(pressKeys(window, {"space"}));
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return files_in(targets).empty() && !exists(entry); }))
      << logOf(program, launcher->pid());
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [&]
                          { return test_files::read_file(settings).find("bg_update:b=no") != std::string::npos; }));

  closeWindow(window);
  const int status = launcher->wait(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing the launcher started still runs: the agent worked in its folder below the test's.
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return !testAnyProcessIn(temp_.path()); }));
}
