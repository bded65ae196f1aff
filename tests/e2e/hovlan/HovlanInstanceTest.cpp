// One launcher per executable file, with real processes: the second start leaves with 255 after
// asking the first to come forward (the first start removes the socket a killed launcher left); copies
// run side by side, links do not; --no-check runs anyway and takes the lock once free, or runs on
// without it when the lock cannot be had at all; simultaneous starts leave one; programs the launcher
// starts hold no lock.
#include "hovlanFixture.h"

#include "fakeSteam/fakeSteamLibrary.h"
#include "support/testFiles.h"
#include "support/net/TestChildProcess.h"
#include "support/testUnixSocket.h"
#include "tessor2/base/tsInstanceLock.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const std::string FOUND =
    "Found a running instance of the app with the same module path but different process id. Will exit now.";
} // namespace

TEST_F(HovlanTest, secondStartExitsWith255AndRestoresTheFirstWindow)
{
  const std::string program = installLauncher("app");
  installSteam(program);
  // A launcher killed before left its activation socket: the start removes it.
  const std::string left = vn_runtime_folder() + "/hovlan-" + std::to_string(testEndedPid()) + ".sock";
  ASSERT_TRUE(testLeftUnixSocket(left));
  auto first = start(program);
  const unsigned long window = waitWindow(first->pid());
  ASSERT_NE(window, 0u);
  EXPECT_NE(logOf(program, first->pid()).find("Removed the activation socket of an ended launcher: " + left),
            std::string::npos);
  EXPECT_NE(access(left.c_str(), F_OK), 0);
  ASSERT_EQ(system(("xdotool windowminimize " + std::to_string(window)).c_str()), 0);
  ASSERT_TRUE(
      testWaitFor(10000, [&] { return xprop(window, "WM_STATE").find("Iconic") != std::string::npos; }));

  auto second = startBeside(program);
  EXPECT_EQ(exit_code(second->wait(20000)), 255);
  const std::string log = logOf(program, second->pid());
  EXPECT_NE(log.find("Current module module device name path: " + program), std::string::npos) << log;
  EXPECT_NE(log.find("Checking process with module path: " + program), std::string::npos) << log;
  EXPECT_NE(log.find(FOUND), std::string::npos) << log;
  // The early exit comes after Steam's start-up and stops nothing: neither Steam nor the download
  // job, which never started.
  EXPECT_EQ(steam_lifecycle_calls(steamCalls(second->pid())),
            (std::vector<std::string>{"Init", "SetOverlayNotificationPosition:1"}));
  EXPECT_EQ(log.find("[libupdater]"), std::string::npos) << log;
  EXPECT_EQ(log.find("Stopping libupdater"), std::string::npos) << log;

  EXPECT_TRUE(waitLog(program, first->pid(), "Received an activate request from another instance"));
  EXPECT_TRUE(
      testWaitFor(10000, [&] { return xprop(window, "WM_STATE").find("Normal") != std::string::npos; }))
      << xprop(window, "WM_STATE");
  EXPECT_TRUE(first->running());
}

TEST_F(HovlanTest, sameFileThroughLinksIsFoundACopyRuns)
{
  struct Case
  {
    const char *folder;
    const char *link;
    int exitCode; // -1: keeps running
  };
  const Case cases[] = {{"copy", "", -1}, {"hardlink", "hard", 255}, {"symlink", "soft", 255}};
  const std::string program = installLauncher("app");
  auto first = start(program);
  ASSERT_NE(waitWindow(first->pid()), 0u);
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.folder);
    const std::string other = installLauncher(c.folder, c.link);
    auto launcher = startBeside(other);
    if (c.exitCode >= 0)
    {
      EXPECT_EQ(exit_code(launcher->wait(20000)), c.exitCode);
      // A symbolic link runs the file it names: the log lies beside that file.
      EXPECT_TRUE(waitLog(std::string(c.link) == "soft" ? program : other, launcher->pid(), FOUND, 1000));
    }
    else
    {
      EXPECT_NE(waitWindow(launcher->pid()), 0u);
      EXPECT_TRUE(launcher->running());
    }
  }
}

TEST_F(HovlanTest, noCheckRunsBesideTheFirstAndTakesTheLockOnceItIsFree)
{
  const std::string program = installLauncher("app");
  auto first = start(program);
  ASSERT_NE(waitWindow(first->pid()), 0u);
  auto second = startBeside(program, {"--no-check"});
  ASSERT_NE(waitWindow(second->pid()), 0u);
  EXPECT_TRUE(first->running());

  kill(first->pid(), SIGKILL);
  first->wait(10000);
  // The launcher tries the lock again once a second from its main loop, which a loaded machine may
  // keep busy with the page for seconds.
  EXPECT_TRUE(waitLog(program, second->pid(), "Instance lock taken", kTestWaitMs));
  // The --no-check launcher is the holder now: a plain start leaves.
  auto third = startBeside(program);
  EXPECT_EQ(exit_code(third->wait(20000)), 255);
  EXPECT_TRUE(second->running());
}

TEST_F(HovlanTest, noCheckStopsTryingALockThatCannotBeHad)
{
  const std::string program = installLauncher("app");
  auto first = start(program);
  ASSERT_NE(waitWindow(first->pid()), 0u);
  auto second = startBeside(program, {"--no-check"});
  const unsigned long window = waitWindow(second->pid());
  ASSERT_NE(window, 0u);
  // Its page has come (its channel lies in the runtime folder, which goes aside below): closed, the
  // launcher then ends as a run the player ended.
  ASSERT_TRUE(waitLog(program, second->pid(), kDownloadJobLine)) << logOf(program, second->pid());

  // The suite's runtime folder becomes unusable (a file stands where it was): the next try fails.
  const std::string folder = temp_.file("runtime/vornak");
  ASSERT_EQ(rename(folder.c_str(), (folder + ".aside").c_str()), 0);
  test_files::write_file(folder, "");
  const bool gaveUp = waitLog(program, second->pid(), "Couldn't take the instance lock", kTestWaitMs);
  ASSERT_EQ(unlink(folder.c_str()), 0);
  ASSERT_EQ(rename((folder + ".aside").c_str(), folder.c_str()), 0);
  EXPECT_TRUE(gaveUp) << logOf(program, second->pid());

  closeWindow(window);
  EXPECT_EQ(exit_code(second->wait(20000)), 0);
  const std::string log = logOf(program, second->pid());
  EXPECT_EQ(log.find("Instance lock taken"), std::string::npos) << log;
  // The finished retry is not removed a second time at shutdown (GLib would complain).
  EXPECT_EQ(output().find("Source ID"), std::string::npos) << output();
  EXPECT_TRUE(first->running());
}

TEST_F(HovlanTest, tenSimultaneousStartsLeaveExactlyOne)
{
  const std::string program = installLauncher("app");
  std::vector<std::unique_ptr<Launched>> launchers;
  for (int i = 0; i < 10; ++i) launchers.push_back(startBeside(program));
  auto ended = [&]
  {
    int n = 0;
    for (auto &l : launchers) n += l->running() ? 0 : 1;
    return n;
  };
  ASSERT_TRUE(testWaitFor(30000, [&] { return ended() >= 9; }));
  Launched *survivor = nullptr;
  for (auto &l : launchers)
    if (l->running()) survivor = l.get();
  ASSERT_NE(survivor, nullptr) << "every launcher left";
  // A launcher shows its window only once it is past the instance check: the survivor stays, and a
  // tenth that was leaving too never shows one.
  EXPECT_NE(waitWindow(survivor->pid()), 0u);
  EXPECT_TRUE(survivor->running());
  int left = 0;
  for (auto &l : launchers)
    if (l.get() != survivor && exit_code(l->wait(0)) == 255) ++left;
  EXPECT_EQ(left, 9);
}

TEST_F(HovlanTest, programsTheLauncherStartsInheritNoLockNorSocket)
{
  // The app page starts the self-updater beside the launcher: this one has ls list the descriptors
  // it inherits in turn, and renames the listing into place once it is whole.
  const std::string program = installLauncher("app");
  test_files::write_file(temp_.file("app/tresk"),
                         "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
                         "ls -l /proc/self/fd > tresk-fds.part && mv tresk-fds.part tresk-fds.txt\n");
  chmod(temp_.file("app/tresk").c_str(), 0755);
  auto launcher = start(program);
  // The page starts it once WebKit has loaded it, which takes long on a loaded machine.
  ASSERT_TRUE(testWaitFor(60000, [&] { return access(temp_.file("app/tresk-fds.txt").c_str(), F_OK) == 0; }));
  const std::string fds = test_files::read_file(temp_.file("app/tresk-fds.txt"));
  EXPECT_NE(fds.find("tresk-fds.part"), std::string::npos) << fds; // the listing was written
  EXPECT_EQ(fds.find(".lock"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  // The launcher itself does hold the lock.
  EXPECT_EQ(exit_code(startBeside(program)->wait(20000)), 255);
}
