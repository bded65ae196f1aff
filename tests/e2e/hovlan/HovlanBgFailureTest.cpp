// A background run that fails, with the real launcher and the real tray agent: a launcher started with
// -background whose update fails ends as well (exit code 2, after its error is logged; never while the
// player has its window open, and also when the player closes that window), and the agent takes that as
// a failed check, which it asks the package master again at its next rescan. So a version announced
// while its manifest cannot be had still arrives within the agent's session once the manifest is there,
// and no background launcher is left. What the player does in the window meanwhile (Restart pressed
// twice, Restart then "Check files") ends the launcher on what its last run really did.
//
// The agent rereads its targets every 5 minutes; here every 2 seconds (VORNAK_TEST_AGENT_RESCAN_MS).
#include "hovlanFixture.h"

#include "hovlan/agentSupport/tsAgent.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "testPaths.h"
#include "tools/gameMaker/gameMaker.h"
#include "updaterServices.h"

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The services' project, no DHT nor uTP, seeding one second after a background update.
const char *const kSeedingBriefly = "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n"
                                    "  seed:b=yes\n  bg_seed_seconds:i=1\n}\n";

// The exit code of a launcher whose background run failed.
constexpr int kBackgroundRunFailed = 2;

const std::string FAILED_RUN_ENDS = "The update failed: the background launcher ends";
const std::string NO_MANIFEST = "The update did not finish: The file list of the game could not be downloaded";
// The update job's line when it gives the manifest up.
const std::string MANIFEST_LOST = "[libupdater] An error occured: the manifest could not be downloaded";

size_t occurrences(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class HovlanBgFailureTest : public HovlanTest
{
protected:
  void SetUp() override
  {
    HovlanTest::SetUp();
    program_ = installLauncherIn(services_.gameFolder());
    test_files::write_file(services_.file("settings.blk"), kSeedingBriefly);
  }

  void TearDown() override
  {
    // An agent of the test's own folder (one a panel started) and the launchers.
    for (const std::string &p : {temp_.file("agent/vnagent"), program_})
      for (pid_t pid : processes_of(p)) kill(pid, SIGTERM);
    EXPECT_TRUE(testWaitFor(
        30000,
        [&] { return processes_of(program_).empty() && processes_of(temp_.file("agent/vnagent")).empty(); }));
    HovlanTest::TearDown();
  }

  // The manifest of the published version is missing from its mirror (404) until it is served again.
  void loseTheManifest() { services_.web().reply("/mirror/game.tsp", {.status = 404}); }

  // The text of every launcher log of the game folder, oldest first.
  std::string launcherLogs() const
  {
    std::string text;
    for (const std::string &name : logFiles(program_))
      text += test_files::read_file(services_.file(".launcher_log/" + name));
    return text;
  }

  // Version 1 installed by a background launcher, as the agent's first start of it would.
  void installVersion1()
  {
    ASSERT_TRUE(services_.publish(1)) << services_.problem;
    auto install = start(program_, {"-background", "-dontrunpravel"}, services_.environment());
    ASSERT_EQ(exit_code(install->wait(90000)), 0) << logOf(program_, install->pid());
    std::string why;
    ASSERT_TRUE(services_.gameMatches(1, &why)) << why;
  }

  // Registers the game for background updates, as the launcher registers it, and starts the agent,
  // which rereads its targets every 2 seconds; its output goes to agentOutput().
  std::unique_ptr<Launched> startAgent()
  {
    std::string target;
    EXPECT_TRUE(tsAgentTargetText(services_.gameFolder(), "game", program_, "", "", target));
    const std::string targets = dataFolder() + "/Vornak/VnAgent/targets";
    fs::create_directories(targets);
    test_files::write_file(targets + "/" + tsAgentTargetFileName(services_.gameFolder()), target);
    std::vector<std::string> env = agentEnvironment();
    env.push_back("VORNAK_TEST_AGENT_RESCAN_MS=2000");
    return std::make_unique<Launched>(
        kVnAgentProgram, std::vector<std::string>{"-log_dir", temp_.file("agent-logs")}, agentOutput(), env);
  }
  // The environment of the agent and of the launchers it starts: the services', with the user's
  // folders of the fixture.
  std::vector<std::string> agentEnvironment() const
  {
    std::vector<std::string> env = services_.environment();
    env.push_back("XDG_DATA_HOME=" + dataFolder());
    env.push_back("XDG_RUNTIME_DIR=" + temp_.file("runtime"));
    return env;
  }
  std::string agentOutput() const { return temp_.file("agent.txt"); }
  std::string agentLog() const { return test_files::read_file(agentOutput()); }
  bool waitAgentLog(const std::string &text, int ms = kTestProgramWaitMs) const
  {
    return testWaitFor(ms, [&] { return agentLog().find(text) != std::string::npos; });
  }

  // Waits until the game is at the version, every file verified, and the background launcher that
  // brought it has ended with 0, as the agent notes; then ends the agent.
  void expectVersionThenEndAgent(int version, Launched &agent)
  {
    std::string why;
    EXPECT_TRUE(testWaitFor(120000, [&] { return services_.gameMatches(version, &why); })) << why << "\n"
                                                                                          << agentLog();
    EXPECT_TRUE(testWaitFor(60000, [&] { return processes_of(program_).empty(); }))
        << "a background launcher still runs";
    EXPECT_TRUE(waitAgentLog("The background launcher of game ended (exit code 0)")) << agentLog();
    kill(agent.pid(), SIGTERM);
    EXPECT_EQ(exit_code(agent.wait(30000)), 0);
  }

  // The background launcher the agent started (0 while none runs).
  pid_t backgroundLauncher() const
  {
    const std::vector<pid_t> pids = processes_of(program_);
    return pids.size() == 1 ? pids[0] : 0;
  }

  // The player brings the background launcher's window up (a second start, in the launcher's
  // environment, raises it) and waits until the page shows in it; the window.
  unsigned long openWindow(pid_t launcher, const std::vector<std::string> &env)
  {
    const unsigned long window = waitWindow(launcher);
    EXPECT_NE(window, 0u);
    auto second = startBeside(program_, {"-dontrunpravel"}, env);
    EXPECT_EQ(exit_code(second->wait(20000)), 255);
    EXPECT_TRUE(waitLog(program_, launcher, "The launcher window is open")) << logOf(program_, launcher);
    EXPECT_TRUE(waitDrawn(window));
    return window;
  }

  // The deployment file the fixture names (VORNAK_DEPLOYMENT_FILE), its package master the services'
  // (reachable) or the fixture's closed loopback port. A program reads it once, as it first asks a
  // service; the environment then must not name the package master.
  void deployPackageMaster(bool reachable)
  {
    std::string blk = test_files::read_file(temp_.file("deployment.blk"));
    const std::string key = "package_master_host:t=\"";
    const size_t at = blk.find(key) + key.size();
    blk.replace(at, blk.find('"', at) - at,
                reachable ? "127.0.0.1:" + std::to_string(services_.web().port()) : "127.0.0.1:1");
    test_files::write_file(temp_.file("deployment.blk") + ".new", blk);
    fs::rename(temp_.file("deployment.blk") + ".new", temp_.file("deployment.blk"));
  }
  // The agent's environment without the package master's entry: the deployment file names it.
  std::vector<std::string> agentEnvironmentFromTheFile() const
  {
    std::vector<std::string> env;
    for (const std::string &e : agentEnvironment())
      if (!e.starts_with("VORNAK_PACKAGE_MASTER_HOST=")) env.push_back(e);
    return env;
  }

  UpdaterServices services_;
  std::string program_;
};
} // namespace

// The package master refuses the version request of the launcher the agent started for a newer
// version, then, asked again, holds it until the launcher's client gives up (the low-speed time
// shortened to 2 s). Each time the launcher checks the installed files, says that the package master
// could not be reached and why, and ends with exit code 2; nothing is seeded and nothing is said to be
// up to date. The agent takes each for a failed check: it asks the package master again at its next
// rescan, and its settings window says "Last check failed". The installed game stays whole.
TEST_F(HovlanBgFailureTest, aVersionCheckThePackageMasterRefusesOrHoldsFailsTheBackgroundRun)
{
  {
    ASSERT_TRUE(services_.publish(1)) << services_.problem;
    UpdaterRun install(services_, {"-p", "game", "-f", services_.gameFolder()});
    ASSERT_EQ(install.wait(), 0) << install.output();
  }
  ASSERT_TRUE(services_.publish(2)) << services_.problem;
  // The agent's checks are answered; the launchers' version requests are not: the first finds the
  // package master's port closed (the deployment file changes once the agent has read it), the second
  // is held. Later requests are held too, so no check succeeds while the test reads the agent's window.
  std::atomic<int> asked{0};
  TestGate held;
  services_.web().handle("/tsitem/get_version.php",
                         [&](const TestHttpRequest &) -> TestHttpReply
                         {
                           switch (++asked)
                           {
                           case 1: // the agent's check
                             deployPackageMaster(false);
                             return {.body = "2\n"};
                           case 2: // the agent's check after the first launcher failed
                             deployPackageMaster(true);
                             return {.body = "2\n"};
                           default: // the second launcher's, and the agent's next
                             return {.body = "2\n", .gate = held};
                           }
                         });
  deployPackageMaster(true);
  std::vector<std::string> env = agentEnvironmentFromTheFile();
  env.push_back("VORNAK_TEST_AGENT_RESCAN_MS=2000");
  env.push_back("VORNAK_HTTP_LOW_SPEED_TIME=2");
  // The agent runs from a folder of the test's own, in a login whose panel opens its settings window.
  const std::string agent = temp_.file("agent/vnagent");
  fs::create_directories(temp_.file("agent"));
  fs::copy_file(kVnAgentProgram, agent);
  fs::permissions(agent, fs::perms::owner_all);
  std::string target;
  ASSERT_TRUE(tsAgentTargetText(services_.gameFolder(), "game", program_, "", "", target));
  fs::create_directories(dataFolder() + "/Vornak/VnAgent/targets");
  test_files::write_file(
      dataFolder() + "/Vornak/VnAgent/targets/" + tsAgentTargetFileName(services_.gameFolder()), target);
  const std::string tray = temp_.file("tray");
  fs::create_directories(tray);
  Launched login("dbus-run-session",
                 {"--", "/usr/bin/python3", kAgentTray, tray, agent, "-log_dir", temp_.file("agent-logs")},
                 agentOutput(), env);

  const std::string failedOnce =
      "The background launcher of game failed (exit code 2): checked again at the next rescan";
  const std::string failedTwice =
      "The background launcher of game failed (exit code 2): checked again in 2 rescans";
  ASSERT_TRUE(waitAgentLog(failedOnce, 120000)) << agentLog();
  ASSERT_TRUE(waitAgentLog(failedTwice, 120000)) << agentLog() << launcherLogs();
  test_files::write_file(tray + "/ask-1", "");
  EXPECT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return fs::exists(tray + "/shown-1"); })) << agentLog();
  EXPECT_NE(test_files::read_file(tray + "/shown-1").find("Last check failed "), std::string::npos)
      << test_files::read_file(tray + "/shown-1");
  for (pid_t pid : processes_of(agent)) kill(pid, SIGTERM);
  EXPECT_EQ(exit_code(login.wait(30000)), 0) << agentLog();
  held.release();

  const std::string log = agentLog();
  EXPECT_EQ(occurrences(log, "Newer version of game available"), 2u) << log;
  EXPECT_EQ(occurrences(log, "Running \"" + program_ + "\""), 2u) << log;
  const std::string launchers = launcherLogs();
  const std::string unreachable =
      "The update did not finish: The update server could not be reached (the version "
      "check at the package master 127.0.0.1:";
  EXPECT_NE(launchers.find(unreachable + "1 failed: Couldn't connect to server)."), std::string::npos)
      << launchers;
  EXPECT_NE(
      launchers.find(unreachable + std::to_string(services_.web().port()) + " failed: Timeout was reached)."),
      std::string::npos)
      << launchers;
  EXPECT_EQ(occurrences(launchers, FAILED_RUN_ENDS), 2u) << launchers;
  EXPECT_EQ(launchers.find("The game is up to date"), std::string::npos) << launchers;
  std::string why;
  EXPECT_TRUE(services_.gameMatches(1, &why)) << why;
}

// The package master names version 1 but its manifest cannot be downloaded: the background launcher
// logs why its update failed and ends with exit code 2, through the shutdown of a window close.
TEST_F(HovlanBgFailureTest, aFailedBackgroundRunEndsTheLauncherAfterLoggingItsError)
{
  ASSERT_TRUE(services_.publish(1)) << services_.problem;
  loseTheManifest();
  auto launcher = start(program_, {"-background", "-dontrunpravel"}, services_.environment());
  EXPECT_EQ(exit_code(launcher->wait(90000)), kBackgroundRunFailed) << logOf(program_, launcher->pid());
  const std::string log = logOf(program_, launcher->pid());
  const size_t why = log.find(NO_MANIFEST), ends = log.find(FAILED_RUN_ENDS);
  EXPECT_NE(why, std::string::npos) << log;
  EXPECT_NE(ends, std::string::npos) << log;
  EXPECT_LT(why, ends) << log;
  EXPECT_LT(ends, log.find("Stopping libupdater...")) << log;
  EXPECT_EQ(log.find("The game is up to date"), std::string::npos) << log;
}

// The player brings the background window up while the manifest request waits at the package master's
// mirror; the request then fails. The launcher stays while the window is open, showing what went wrong,
// and ends with exit code 2 once the player iconifies it.
TEST_F(HovlanBgFailureTest, aFailedBackgroundRunStaysWhileItsWindowIsOpen)
{
  ASSERT_TRUE(services_.publish(1)) << services_.problem;
  TestGate manifestAsked;
  services_.web().reply("/mirror/game.tsp", {.status = 404, .gate = manifestAsked});
  installProbedPages(services_.gameFolder());
  auto launcher = start(program_, {"-background", "-dontrunpravel"}, services_.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(manifestAsked.waitArrived(kTestProgramWaitMs)) << logOf(program_, launcher->pid());
  auto second = startBeside(program_, {"-dontrunpravel"}, services_.environment());
  EXPECT_EQ(exit_code(second->wait(20000)), 255);
  ASSERT_TRUE(waitLog(program_, launcher->pid(), "The launcher window is open")) << logOf(program_, launcher->pid());
  manifestAsked.release();

  ASSERT_TRUE(waitLog(program_, launcher->pid(), "The update failed; the launcher stays while its window is open",
                      90000))
      << logOf(program_, launcher->pid());
  EXPECT_TRUE(launcher->running());
  EXPECT_TRUE(testWaitFor(kTestWaitMs,
                          [&]
                          {
                            const std::vector<PageView> views = pageViews(program_, launcher->pid());
                            return !views.empty() && views.back().stage.starts_with("The update did not finish");
                          }))
      << logOf(program_, launcher->pid());

  ASSERT_EQ(testRunProgram({"xdotool", "windowminimize", std::to_string(window)}), 0);
  EXPECT_EQ(exit_code(launcher->wait(30000)), kBackgroundRunFailed) << logOf(program_, launcher->pid());
  const std::string log = logOf(program_, launcher->pid());
  EXPECT_NE(log.find("The launcher window is iconified"), std::string::npos) << log;
  EXPECT_NE(log.find(FAILED_RUN_ENDS), std::string::npos) << log;
}

// Version 2 is announced while its manifest is missing (404) from the mirror: the launcher the agent
// starts fails and ends; the manifest comes; the agent asks again at its next rescan, and a second
// background launcher brings version 2, every file verified, and ends. All in one agent session.
TEST_F(HovlanBgFailureTest, aVersionWhoseManifestFailedAtFirstArrivesInTheSameAgentSession)
{
  ASSERT_NO_FATAL_FAILURE(installVersion1());
  ASSERT_TRUE(services_.publish(2)) << services_.problem;
  loseTheManifest();

  const std::unique_ptr<Launched> started = startAgent();
  Launched &agent = *started;
  const std::string agentOutput = this->agentOutput();

  // The first background launcher meets the missing manifest: its update gives up.
  EXPECT_TRUE(testWaitFor(120000,
                          [&] { return launcherLogs().find(MANIFEST_LOST) != std::string::npos; }))
      << test_files::read_file(agentOutput);
  services_.serveManifest(services_.manifest(2));

  std::string why;
  EXPECT_TRUE(testWaitFor(120000, [&] { return services_.gameMatches(2, &why); }))
      << why << "\n" << test_files::read_file(agentOutput);
  EXPECT_TRUE(testWaitFor(60000, [&] { return processes_of(program_).empty(); }))
      << "a background launcher still runs";
  // The agent notes the launcher's end at its next tick.
  EXPECT_TRUE(testWaitFor(kTestProgramWaitMs,
                          [&]
                          {
                            return test_files::read_file(agentOutput)
                                       .find("The background launcher of game ended (exit code 0)") !=
                                   std::string::npos;
                          }))
      << test_files::read_file(agentOutput);
  EXPECT_TRUE(agent.running()) << test_files::read_file(agentOutput);
  kill(agent.pid(), SIGTERM);
  EXPECT_EQ(exit_code(agent.wait(30000)), 0);

  const std::string log = test_files::read_file(agentOutput);
  EXPECT_EQ(occurrences(log, "Newer version of game available"), 2u) << log;
  EXPECT_EQ(occurrences(log, "Running \"" + program_ + "\""), 2u) << log;
  EXPECT_EQ(occurrences(log, "The background launcher of game failed (exit code 2): checked again at the next rescan"),
            1u)
      << log;
  const std::string launchers = launcherLogs();
  EXPECT_EQ(occurrences(launchers, FAILED_RUN_ENDS), 1u) << launchers;
  EXPECT_NE(launchers.find(NO_MANIFEST), std::string::npos) << launchers;
}

// The player opens the window of the background launcher the agent started, its run fails (the
// manifest of version 2 answers 404), and the player closes the window: a failed run all the same. The
// launcher ends with exit code 2, the agent asks again at its next rescan, and version 2, whose
// manifest is there by then, arrives.
TEST_F(HovlanBgFailureTest, aFailedRunWhoseWindowThePlayerClosesIsAskedAgainAtTheNextRescan)
{
  ASSERT_NO_FATAL_FAILURE(installVersion1());
  ASSERT_TRUE(services_.publish(2)) << services_.problem;
  TestGate manifestAsked;
  services_.web().reply("/mirror/game.tsp", {.status = 404, .gate = manifestAsked});
  const std::unique_ptr<Launched> agent = startAgent();
  pid_t launcher = 0;
  ASSERT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return (launcher = backgroundLauncher()) != 0; }))
      << agentLog();
  ASSERT_TRUE(manifestAsked.waitArrived(kTestProgramWaitMs)) << logOf(program_, launcher);
  const unsigned long window = openWindow(launcher, agentEnvironment());
  manifestAsked.release();
  ASSERT_TRUE(
      waitLog(program_, launcher, "The update failed; the launcher stays while its window is open", 90000))
      << logOf(program_, launcher);
  services_.serveManifest(services_.manifest(2));

  closeWindow(window);
  ASSERT_TRUE(
      waitAgentLog("The background launcher of game failed (exit code 2): checked again at the next rescan"))
      << agentLog() << logOf(program_, launcher);
  EXPECT_NE(logOf(program_, launcher).find("The update failed: the launcher ends with exit code 2"),
            std::string::npos)
      << logOf(program_, launcher);
  expectVersionThenEndAgent(2, *agent);
  EXPECT_EQ(occurrences(agentLog(), "Newer version of game available"), 2u) << agentLog();
}

// The player presses Restart twice in the window of a background launcher whose download stands, and
// the restarted run fails (version 3 is announced, its manifest answers 404). The launcher says so,
// stays while its window is open, and ends with exit code 2 once the player iconifies it; the agent
// asks again, and version 3, there by then, arrives.
TEST_F(HovlanBgFailureTest, twoRestartsAndAFailingRestartedRunEndTheLauncherWith2OnceIconified)
{
  ASSERT_NO_FATAL_FAILURE(installVersion1());
  installProbedPages(services_.gameFolder());
  services_.holdWebSeed(true);
  ASSERT_TRUE(services_.publish(2)) << services_.problem;
  const std::unique_ptr<Launched> agent = startAgent();
  pid_t launcher = 0;
  ASSERT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return (launcher = backgroundLauncher()) != 0; }))
      << agentLog();
  // Version 2's manifest is in; its files wait for the web seed.
  ASSERT_TRUE(
      testWaitFor(kTestProgramWaitMs,
                  [&] { return test_files::read_file(services_.file("game.tsp")) == services_.manifest(2); }))
      << logOf(program_, launcher);
  const unsigned long window = openWindow(launcher, agentEnvironment());
  ASSERT_TRUE(services_.publish(3)) << services_.problem;
  loseTheManifest();

  // "Restart" is the page's first control; the player presses it twice in a row, the second time
  // before the run the first press stopped has ended.
  ASSERT_TRUE(pressKeys(window, {"Tab"}));
  ASSERT_EQ(testRunProgram({"xdotool", "windowfocus", "--sync", std::to_string(window), "key", "--delay", "0",
                            "space", "space"}),
            0);
  ASSERT_TRUE(
      waitLog(program_, launcher, "The update failed; the launcher stays while its window is open", 90000))
      << logOf(program_, launcher);
  EXPECT_NE(logOf(program_, launcher).find(NO_MANIFEST), std::string::npos) << logOf(program_, launcher);
  PageView failed;
  EXPECT_TRUE(waitViews(
      program_, launcher,
      [](const std::vector<PageView> &views)
      {
        return !views.empty() && views.back().stage.starts_with("The update did not finish") &&
               views.back().button == "Update";
      },
      failed, kTestWaitMs))
      << logOf(program_, launcher);
  EXPECT_TRUE(screenshotOf(window, failed, "hovlan-background-restarted-run-failed"));
  services_.serveManifest(services_.manifest(3));
  services_.holdWebSeed(false);

  ASSERT_EQ(testRunProgram({"xdotool", "windowminimize", std::to_string(window)}), 0);
  ASSERT_TRUE(
      waitAgentLog("The background launcher of game failed (exit code 2): checked again at the next rescan"))
      << agentLog() << logOf(program_, launcher);
  EXPECT_NE(logOf(program_, launcher).find(FAILED_RUN_ENDS), std::string::npos) << logOf(program_, launcher);
  std::string why;
  EXPECT_TRUE(testWaitFor(120000, [&] { return services_.gameMatches(3, &why); })) << why << "\n"
                                                                                   << agentLog();
  EXPECT_TRUE(testWaitFor(60000, [&] { return processes_of(program_).empty(); }))
      << "a background launcher still runs";
  kill(agent->pid(), SIGTERM);
  EXPECT_EQ(exit_code(agent->wait(30000)), 0);
}

// The player presses Restart, then "Check files", in the window of a background launcher whose first
// installation stands (the web seed held), and iconifies the window while the check runs: the check
// goes on to its end, the game is whole, and the launcher ends with 0.
TEST_F(HovlanBgFailureTest, aRestartThenACheckOfFilesCompletesAndTheLauncherEndsWith0)
{
  ASSERT_TRUE(services_.publish(1)) << services_.problem;
  installProbedPages(services_.gameFolder());
  services_.holdWebSeed(true);
  auto launcher = start(program_, {"-background", "-dontrunpravel"}, services_.environment());
  const pid_t pid = launcher->pid();
  ASSERT_TRUE(
      testWaitFor(kTestProgramWaitMs,
                  [&] { return test_files::read_file(services_.file("game.tsp")) == services_.manifest(1); }))
      << logOf(program_, pid);
  const unsigned long window = openWindow(pid, services_.environment());
  const auto runs = [&] { return occurrences(logOf(program_, pid), kDownloadJobLine); };

  // "Restart" is the page's first control, "Check files" the next.
  ASSERT_TRUE(pressKeys(window, {"Tab", "space"}));
  ASSERT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return runs() == 2; })) << logOf(program_, pid);
  ASSERT_TRUE(pressKeys(window, {"Tab", "space"}));
  ASSERT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return runs() == 3; })) << logOf(program_, pid);
  ASSERT_TRUE(waitLog(program_, pid, "[libupdater] -fc")) << logOf(program_, pid);
  ASSERT_EQ(testRunProgram({"xdotool", "windowminimize", std::to_string(window)}), 0);
  ASSERT_TRUE(waitLog(program_, pid, "The launcher window is iconified")) << logOf(program_, pid);
  services_.holdWebSeed(false);

  EXPECT_EQ(exit_code(launcher->wait(90000)), 0) << logOf(program_, pid);
  std::string why;
  EXPECT_TRUE(services_.gameMatches(1, &why)) << why;
  const std::string log = logOf(program_, pid);
  EXPECT_NE(log.find("The game is up to date: the background launcher ends"), std::string::npos) << log;
  EXPECT_EQ(log.find("The update failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("The update did not finish"), std::string::npos) << log;
  EXPECT_EQ(runs(), 3u) << log;
}

// The agent starts the launcher for a game whose manifest is gone; the launcher is closed (SIGTERM, as
// a logout closes it) while the package master holds the file list. The request the stop aborts is
// that stop: the launcher ends with 0, and the agent counts no failed check.
TEST_F(HovlanBgFailureTest, aBackgroundLauncherClosedWhileThePackageMasterHoldsTheFileListEndsWith0)
{
  ASSERT_TRUE(services_.publish(1)) << services_.problem;
  TestGate held;
  services_.web().reply("/tsitem/get_tsp.php", {.status = 503, .gate = held});
  const std::unique_ptr<Launched> agent = startAgent();
  ASSERT_TRUE(held.waitArrived(120000)) << agentLog();
  const pid_t launcher = backgroundLauncher();
  ASSERT_NE(launcher, 0) << agentLog();
  ASSERT_TRUE(waitLog(program_, launcher, "[libupdater] Downloading game.tsp..."))
      << logOf(program_, launcher);
  kill(launcher, SIGTERM);
  ASSERT_TRUE(waitAgentLog("The background launcher of game ended (exit code 0)"))
      << agentLog() << logOf(program_, launcher);
  kill(agent->pid(), SIGTERM);
  EXPECT_EQ(exit_code(agent->wait(30000)), 0);
  held.release();
  EXPECT_EQ(agentLog().find("The background launcher of game failed"), std::string::npos) << agentLog();
  const std::string log = logOf(program_, launcher);
  EXPECT_EQ(log.find("The update failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("An error occured"), std::string::npos) << log;
}

// The background launcher the agent started for version 2 is stopped (SIGTERM, as a logout stops it)
// while the CDN configuration request is held, after version 2's manifest is installed: it ends with 0,
// and the game is left unfinished. The agent reads the game's state after the run, counts no failure,
// and its next rescan starts the launcher again, which, the CDN configuration answering by then,
// brings version 2, every file verified.
TEST_F(HovlanBgFailureTest, aBackgroundRunStoppedAfterTheNewManifestIsFinishedAtTheNextRescan)
{
  ASSERT_NO_FATAL_FAILURE(installVersion1());
  ASSERT_TRUE(services_.publish(2)) << services_.problem;
  TestGate held;
  services_.cdnAnswer({.status = 503, .gate = held});
  const std::unique_ptr<Launched> agent = startAgent();
  ASSERT_TRUE(held.waitArrived(120000)) << agentLog();
  const pid_t launcher = backgroundLauncher();
  ASSERT_NE(launcher, 0) << agentLog();
  ASSERT_EQ(test_files::read_file(services_.file("game.tsp")), services_.manifest(2)) << logOf(program_, launcher);
  kill(launcher, SIGTERM);
  ASSERT_TRUE(waitAgentLog("The background launcher of game ended (exit code 0) before the update finished: "
                           "checked again at the next rescan"))
      << agentLog() << logOf(program_, launcher);
  EXPECT_TRUE(fs::exists(services_.file("game.tsp.update")));
  services_.cdnAnswer(
      {.body = R"({"status":"OK","seeds":[{"tier":1,"url":")" + services_.webSeedUrl("/") + R"("}]})",
       .contentType = "application/json"});
  held.release();

  expectVersionThenEndAgent(2, *agent);
  EXPECT_FALSE(fs::exists(services_.file("game.tsp.update")));
  const std::string log = agentLog();
  EXPECT_NE(log.find("Update of game didn't finish"), std::string::npos) << log;
  EXPECT_EQ(log.find("The background launcher of game failed"), std::string::npos) << log;
  EXPECT_EQ(occurrences(log, "Running \"" + program_ + "\""), 2u) << log;
}

// The game as installed, one file damaged where its size and time stay, and an update list that names
// no file (empty, or cut short by a crash): the agent takes the game for unfinished and starts the
// launcher, whose run verifies every file and repairs the damaged one.
TEST_F(HovlanBgFailureTest, anEmptyOrCutShortUpdateListHasTheAgentRepairTheGame)
{
  ASSERT_NO_FATAL_FAILURE(installVersion1());
  const std::string damaged = services_.file(sampleGameFiles(UpdaterServices::kGameSize, 1).front().path);
  for (const char *list : {"le", "l10:readme.txt"})
  {
    SCOPED_TRACE(std::string("list ") + list);
    fs::remove(agentOutput()); // each agent's lines alone
    std::string bytes = test_files::read_file(damaged);
    ASSERT_GT(bytes.size(), 2u);
    const fs::file_time_type time = fs::last_write_time(damaged);
    bytes[bytes.size() / 2] ^= 0x5a;
    test_files::write_file(damaged, bytes);
    fs::last_write_time(damaged, time);
    test_files::write_file(services_.file("game.tsp.update"), list);

    const std::unique_ptr<Launched> agent = startAgent();
    expectVersionThenEndAgent(1, *agent);
    EXPECT_FALSE(fs::exists(services_.file("game.tsp.update")));
    const std::string log = agentLog();
    EXPECT_NE(log.find("Update of game didn't finish"), std::string::npos) << log;
    EXPECT_EQ(log.find("game seems current"), std::string::npos) << log;
  }
}

namespace
{
// The CDN configuration answers this HTTP status.
class HovlanBgCdnFailureTest : public HovlanBgFailureTest, public testing::WithParamInterface<int>
{
};
} // namespace

// Version 2 is published while the CDN configuration fails. The background launcher the agent starts
// installs version 2's manifest, meets the failure and ends with exit code 2: the game, part old and
// part new from then on, is marked unfinished by the list of the files still to fetch. So the agent,
// whose next check finds the installed manifest current, starts the launcher again ("Update of game
// didn't finish") and never takes the game for current; with the CDN configuration back, that launcher
// brings version 2, every file verified.
TEST_P(HovlanBgCdnFailureTest, anUpdateCutShortByTheCdnConfigurationIsFinishedAtTheNextRescan)
{
  ASSERT_NO_FATAL_FAILURE(installVersion1());
  ASSERT_TRUE(services_.publish(2)) << services_.problem;
  services_.cdnAnswer({.status = GetParam(), .body = "down"});
  const std::unique_ptr<Launched> agent = startAgent();

  ASSERT_TRUE(waitAgentLog("The background launcher of game failed (exit code 2)", 120000))
      << agentLog() << launcherLogs();
  // While the CDN configuration fails, no run changes the game: version 1 as it was, or version 2's
  // manifest over files still to fetch, and marked so.
  std::string why;
  if (test_files::read_file(services_.file("game.tsp")) == services_.manifest(2))
  {
    EXPECT_TRUE(fs::exists(services_.file("game.tsp.update"))) << launcherLogs();
  }
  else
  {
    EXPECT_TRUE(services_.gameMatches(1, &why)) << why;
  }
  services_.cdnAnswer(
      {.body = R"({"status":"OK","seeds":[{"tier":1,"url":")" + services_.webSeedUrl("/") + R"("}]})",
       .contentType = "application/json"});

  expectVersionThenEndAgent(2, *agent);
  EXPECT_EQ(test_files::read_file(services_.file("game.tsp")), services_.manifest(2));
  EXPECT_FALSE(fs::exists(services_.file("game.tsp.update")));
  const std::string log = agentLog();
  EXPECT_NE(log.find("Update of game didn't finish"), std::string::npos) << log;
  EXPECT_EQ(log.find("game seems current"), std::string::npos) << log;
}

// The CDN configuration refuses with valid JSON (status not OK) once version 2 is published: the
// download has no web seed, no tracker and no peer. A background launcher (its wait for a source cut
// from 5 minutes to 5 seconds, VORNAK_TEST_SOURCE_WAIT_MS) ends with exit code 2, its log naming the
// wait and the CDN configuration's answer; the game stays version 1, or version 2's manifest marked
// unfinished. A launcher with its window waits (the same setting does not touch it), its page saying
// why the download has no source.
TEST_F(HovlanBgFailureTest, aDownloadWithoutAnySourceEndsABackgroundRunAndIsExplainedInTheWindow)
{
  ASSERT_NO_FATAL_FAILURE(installVersion1());
  ASSERT_TRUE(services_.publish(2)) << services_.problem;
  services_.cdnAnswer({.body = R"({"status":"ERROR","error":"maintenance"})", .contentType = "application/json"});
  const std::string refusal = "the CDN configuration answered: maintenance (ERROR)";
  std::vector<std::string> env = services_.environment();
  env.push_back("VORNAK_TEST_SOURCE_WAIT_MS=5000");

  auto background = start(program_, {"-background", "-dontrunpravel"}, env);
  EXPECT_EQ(exit_code(background->wait(90000)), kBackgroundRunFailed) << logOf(program_, background->pid());
  const std::string log = logOf(program_, background->pid());
  const size_t why = log.find("The update did not finish: The update failed (the download has had no source (no "
                              "peer, no web seed, no tracker answer) for 5 s: " +
                              refusal + ").");
  EXPECT_NE(why, std::string::npos) << log;
  EXPECT_LT(why, log.find(FAILED_RUN_ENDS)) << log;
  std::string differs;
  if (test_files::read_file(services_.file("game.tsp")) == services_.manifest(2))
  {
    EXPECT_TRUE(fs::exists(services_.file("game.tsp.update"))) << log;
  }
  else
  {
    EXPECT_TRUE(services_.gameMatches(1, &differs)) << differs;
  }

  installProbedPages(services_.gameFolder());
  auto window = start(program_, {"-dontrunpravel"}, env);
  const unsigned long shownWindow = waitWindow(window->pid());
  ASSERT_NE(shownWindow, 0u) << logOf(program_, window->pid());
  PageView shown;
  EXPECT_TRUE(waitViews(
      program_, window->pid(),
      [&](const std::vector<PageView> &views)
      { return !views.empty() && views.back().noSource == "No download source: " + refusal + "."; },
      shown, 60000))
      << logOf(program_, window->pid());
  EXPECT_TRUE(screenshotOf(shownWindow, shown, "hovlan-no-download-source"));
  // Well past the background bound, the window's download still waits.
  EXPECT_EQ(window->wait(8000), -1) << logOf(program_, window->pid());
  EXPECT_TRUE(window->running());
  EXPECT_EQ(logOf(program_, window->pid()).find("no source (no peer"), std::string::npos)
      << logOf(program_, window->pid());
}

INSTANTIATE_TEST_SUITE_P(EachStatus, HovlanBgCdnFailureTest, testing::Values(404, 500),
                         [](const testing::TestParamInfo<int> &status)
                         { return "Status" + std::to_string(status.param); });
