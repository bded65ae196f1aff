// Background updates switched on and off on the app page as a person does it, from the keyboard: the
// launcher registers its game with the tray agent in the user's folders (the target file, the installed
// agent, its autostart entry) and starts the agent, a recording stand-in that ends by itself. Where the
// setting cannot be saved (a read-only launcher folder) or the agent cannot take the game (a folder
// name with a line break), nothing is registered and the page says why.
#include "hovlanFixture.h"

#include "hovlan/agentSupport/tsAgent.h"
#include "support/net/TestChildProcess.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "testPaths.h"

#include <algorithm>
#include <filesystem>
#include <functional>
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
  // Saved with the tick, before the game was registered (a setting that cannot be saved registers nothing).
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

namespace
{
// The view the test waits for, from the views logged so far (kept in last).
bool wait_view(const std::function<std::vector<PageView>()> &views,
               const std::function<bool(const PageView &)> &test, PageView &last, int ms = kTestProgramWaitMs)
{
  return testWaitFor(ms,
                     [&]
                     {
                       const std::vector<PageView> now = views();
                       if (now.empty()) return false;
                       last = now.back();
                       return test(last);
                     });
}

// No game is registered with the agent: its targets folder is missing or empty.
bool no_target(const std::string &dataFolder)
{
  return files_in(dataFolder + "/Vornak/VnAgent/targets").empty();
}
} // namespace

// A launcher folder the launcher cannot write (read-only for it alone, in a mount namespace of its
// own): ticking the box saves no setting, so nothing is registered with the agent, and the box stays
// unticked saying which file could not be written and why; "Save settings" says the same. The log goes
// to the launcher's output (no log file in the folder).
TEST_F(HovlanTest, aReadOnlyLauncherFolderRegistersNothingAndSaysWhichFileAndWhy)
{
  if (testRunProgram({"unshare", "-m", "true"}) != 0) GTEST_SKIP() << "no mount namespace of our own here";
  const std::string folder = temp_.file("app");
  installLauncher("app");
  installProbedPages(folder);
  fs::copy_file(kAgentStandin, folder + "/vnagent");
  chmod((folder + "/vnagent").c_str(), 0755);
  const std::string records = temp_.file("records");
  mkdir(records.c_str(), 0700);
  const std::string settings = folder + "/settings.blk";
  const std::string before = "download{\n  seed:b=no\n}\n";
  test_files::write_file(settings, before);
  auto launcher = std::make_unique<Launched>("unshare",
                                             read_only_folder_command(folder, {folder + "/hovlan", "-dontrunpravel"}),
                                             temp_.file("output.txt"),
                                             std::vector<std::string>{"VN_AGENT_RECORD=" + records});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u) << output();
  ASSERT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return output().find(kDownloadJobLine) != std::string::npos; }))
      << output();
  ASSERT_TRUE(waitDrawn(window)) << "the app page was not painted";
  const auto views = [&] { return page_views(output()); };

  // The box is the page's third control, after "Update" and "Check files".
  ASSERT_TRUE(pressKeys(window, {"Tab", "Tab", "Tab", "space"}));
  const std::string why = "the settings file " + settings + " could not be written (Read-only file system)";
  PageView shown;
  ASSERT_TRUE(wait_view(
      views, [&](const PageView &v) { return !v.bgUpdate && v.bgUpdateNote.find(why) != std::string::npos; },
      shown))
      << shown.bgUpdateNote << "\n" << output();
  EXPECT_EQ(shown.bgUpdateNote, "Background updates could not be switched on: " + why + ".");
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-read-only-bg-update"));

  // "Save settings" is the sixth control after the box.
  ASSERT_TRUE(pressKeys(window, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
  const std::string notSaved = "Could not save the settings to " + settings + ": Read-only file system.";
  ASSERT_TRUE(wait_view(views, [&](const PageView &v) { return v.saved == notSaved; }, shown))
      << shown.saved << "\n" << output();
  EXPECT_TRUE(screenshotOf(window, shown, "hovlan-read-only-save-settings"));
  EXPECT_NE(output().find("Warning: failed to save blk to file " + settings + ": Read-only file system"),
            std::string::npos)
      << output();

  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0) << output();
  // Nothing reached the agent, and the settings are as they were.
  EXPECT_TRUE(no_target(dataFolder()));
  EXPECT_TRUE(files_in(records).empty());
  EXPECT_EQ(output().find("Saved Vornak.Net Agent target config"), std::string::npos) << output();
  EXPECT_EQ(test_files::read_file(settings), before);
}

// A game folder whose name holds a line break, which the agent's target file cannot carry: ticking the
// box registers nothing, the box goes off again saying why on the page, the log says it too, and the
// setting saved for the tick is put back.
TEST_F(HovlanTest, aGameFolderTheAgentCannotTakeIsRefusedWithItsReasonOnThePage)
{
  const std::string folder = temp_.file("Gale\nward");
  installLauncher("staging");
  installProbedPages(temp_.file("staging"));
  fs::rename(temp_.file("staging"), folder);
  const std::string program = folder + "/hovlan";
  const std::string settings = folder + "/settings.blk";
  auto launcher = start(program, {"-dontrunpravel"});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u) << output();
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine)) << output();
  ASSERT_TRUE(waitDrawn(window)) << "the app page was not painted";

  ASSERT_TRUE(pressKeys(window, {"Tab", "Tab", "Tab", "space"}));
  std::string shownFolder = folder;
  shownFolder.replace(shownFolder.find('\n'), 1, "\\n");
  const std::string why =
      "the name of the game folder " + shownFolder + " holds a line break, which the agent's target file cannot carry";
  PageView refused;
  ASSERT_TRUE(waitViews(
      program, launcher->pid(),
      [&](const std::vector<PageView> &v) { return !v.empty() && !v.back().bgUpdate && !v.back().bgUpdateNote.empty(); },
      refused))
      << logOf(program, launcher->pid());
  EXPECT_EQ(refused.bgUpdateNote, "Background updates could not be switched on: " + why + ".");
  EXPECT_TRUE(screenshotOf(window, refused, "hovlan-bg-update-refused-folder"));
  EXPECT_NE(logOf(program, launcher->pid()).find("Couldn't write " + dataFolder() + "/Vornak/VnAgent/targets/" +
                                                 tsAgentTargetFileName(folder) + ": " + why),
            std::string::npos)
      << logOf(program, launcher->pid());
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [&]
                          { return test_files::read_file(settings).find("bg_update:b=no") != std::string::npos; }))
      << test_files::read_file(settings);

  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0) << output();
  EXPECT_TRUE(no_target(dataFolder()));
  EXPECT_EQ(test_files::read_file(settings).find("bg_update:b=yes"), std::string::npos);
}
