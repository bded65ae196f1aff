// Background updates with the real launcher and the real tray agent, as a player meets them: the player
// installs the game with the background box ticked, which installs and starts the agent; later versions
// come while the player is away, each through a launcher the agent starts with -background, which ends
// once the game is up to date, so that one agent session brings every later version. The whole flow
// also runs with the deployment only in deployment.blk beside the launcher (a private authority for the
// package services), through a logout mid-download (SIGTERM to every program) and the next login,
// whose agent (started from its autostart entry) finishes the update without a click.
//
// The agent checks each game once per check interval (ten minutes at the least); the tests ask for its
// next check as a rescan does when it finds the target file changed: they touch the file and tell the
// agent to reread its targets. A version whose manifest keeps failing is asked for again at the agent's
// rescans, here every 4 seconds (VORNAK_TEST_AGENT_RESCAN_MS), at a lengthening pace, in a login whose
// panel (helpers/agentTray.py) opens the agent's settings window and reads what it shows.
#include "hovlanFixture.h"

#include "hovlan/agentSupport/tsAgent.h"
#include "support/net/TestCa.h"
#include "support/net/TestChildProcess.h"
#include "support/scopedEnv.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "testPaths.h"
#include "updaterServices.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The number of times the text occurs in the log.
size_t count_of(const std::string &log, const std::string &text)
{
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
  return n;
}

// The times (seconds since the log began) of the log lines that hold the text, in order.
std::vector<double> times_of(const std::string &log, const std::string &text)
{
  std::vector<double> times;
  size_t begin = 0;
  for (size_t end; (end = log.find('\n', begin)) != std::string::npos; begin = end + 1)
  {
    const std::string line = log.substr(begin, end - begin);
    double at = 0;
    if (line.find(text) != std::string::npos && sscanf(line.c_str(), "%lf [", &at) == 1) times.push_back(at);
  }
  return times;
}

// The launcher's settings: the services' project, updated in the background, seeding one second after
// a background update, no DHT nor uTP.
const char *const BACKGROUND_SETTINGS = "game{\n  project:t=\"game\"\n  bg_update:b=yes\n}\ndownload{\n  no_dht:b=yes\n"
                             "  no_utp:b=yes\n  seed:b=yes\n  bg_seed_seconds:i=1\n}\n";

class HovlanBgFlowTest : public HovlanTest
{
protected:
  void SetUp() override
  {
    HovlanTest::SetUp();
    ASSERT_TRUE(services_.publish(1)) << services_.problem;
    program_ = installLauncherIn(services_.gameFolder());
    // The agent the launcher installs comes from its folder, as in a shipped launcher folder.
    fs::copy_file(kVnAgentProgram, services_.file("vnagent"));
    chmod(services_.file("vnagent").c_str(), 0755);
    test_files::write_file(services_.file("settings.blk"), BACKGROUND_SETTINGS);
    // The launchers the agent starts run the self-updater: it has nothing to do here.
    test_files::write_file(services_.file("ignoreLauncherUpdate"), "");
  }

  void TearDown() override
  {
    for (pid_t pid : processes_of(agent())) kill(pid, SIGTERM);
    for (pid_t pid : processes_of(program_)) kill(pid, SIGTERM);
    EXPECT_TRUE(testWaitFor(30000, [&] { return processes_of(agent()).empty() && processes_of(program_).empty(); }));
    if (HasFailure()) printf("Agent log:\n%s\n", agent_logs(fs::path(agent()).parent_path()).c_str());
    HovlanTest::TearDown();
  }

  // The installed agent.
  std::string agent() const { return dataFolder() + "/Vornak/Program Files (x86)/VnAgent/vnagent"; }

  // Ends every agent as a logout does (SIGTERM) and waits for their end.
  void endAgents()
  {
    for (pid_t pid : processes_of(agent())) kill(pid, SIGTERM);
    EXPECT_TRUE(testWaitFor(30000, [&] { return processes_of(agent()).empty(); }));
  }

  // The environment of the programs: the user's folders of the fixture, after the services' entries
  // when the deployment comes from the environment.
  std::vector<std::string> environment(bool servicesFromEnvironment) const
  {
    std::vector<std::string> env;
    if (servicesFromEnvironment) env = services_.environment();
    env.push_back("XDG_DATA_HOME=" + dataFolder());
    env.push_back("XDG_RUNTIME_DIR=" + temp_.file("runtime"));
    return env;
  }

  // The player's first run: the launcher installs version 1 and, the box being ticked, registers the
  // game and starts the agent; the player closes the window. The agent's process id.
  pid_t installAsThePlayer(bool servicesFromEnvironment)
  {
    auto launcher = start(program_, {"-dontrunpravel"}, environment(servicesFromEnvironment));
    const unsigned long window = waitWindow(launcher->pid());
    EXPECT_NE(window, 0u);
    EXPECT_TRUE(waitLog(program_, launcher->pid(), "Started " + agent())) << logOf(program_, launcher->pid());
    std::string why;
    EXPECT_TRUE(testWaitFor(60000, [&] { return services_.gameMatches(1, &why); })) << why;
    closeWindow(window);
    EXPECT_EQ(exit_code(launcher->wait(30000)), 0);
    std::vector<pid_t> agents;
    EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return (agents = processes_of(agent())).size() == 1; }));
    return agents.empty() ? -1 : agents[0];
  }

  // Asks the agent for its next check of the game: the target file changes, and the agent rereads it.
  void askForACheck()
  {
    std::vector<std::string> targets;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dataFolder() + "/Vornak/VnAgent/targets", ec))
      if (e.path().extension() == ".blk") targets.push_back(e.path());
    ASSERT_EQ(targets.size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(targets[0].c_str(), &st), 0);
    const utimbuf later{st.st_mtime + 10, st.st_mtime + 10};
    ASSERT_EQ(utime(targets[0].c_str(), &later), 0);
    tsAgentBroadcastReload();
  }

  // Publishes the version, asks the agent for a check and waits until a background launcher has
  // installed it, every file verified, and has ended by itself.
  void arrivesInTheBackground(int version)
  {
    SCOPED_TRACE("version " + std::to_string(version));
    ASSERT_TRUE(services_.publish(version)) << services_.problem;
    askForACheck();
    std::string why;
    ASSERT_TRUE(testWaitFor(60000, [&] { return services_.gameMatches(version, &why); })) << why;
    ASSERT_TRUE(testWaitFor(30000, [&] { return processes_of(program_).empty(); }))
        << "the background launcher still runs";
  }

  // The deployment as a publisher ships it: deployment.blk beside the launcher, the package services
  // verified by a private authority, every other service a closed loopback port.
  void deployBesideTheLauncher()
  {
    std::string blk;
    const std::string services = "127.0.0.1:" + std::to_string(services_.web().port());
    for (const char *host : {"package_master_host", "cdn_config_host"})
      blk += std::string(host) + ":t=\"" + services + "\"\n";
    for (const char *host : {"auth_host", "api_host", "purchase_host", "web_host", "launcher_update_host",
                             "statsd_host", "event_log_host", "dht_router"})
      blk += std::string(host) + ":t=\"127.0.0.1:1\"\n";
    blk += "package_ca_bundle:t=\"" + TestCa::shared().caFile() + "\"\n";
    blk += "crash_submit_url:t=\"https://127.0.0.1:1/submit\"\nfailback_ip:t=\"127.0.0.1\"\n"
           "port_mapping:t=\"off\"\nlocal_discovery:t=\"off\"\n";
    test_files::write_file(services_.file("deployment.blk"), blk);
  }

  // The agent's command line from its autostart entry's Exec key, read as a desktop session reads it.
  std::vector<std::string> autostartCommand() const
  {
    const std::string entry = test_files::read_file(configFolder() + "/autostart/Vornak.Net Agent.desktop");
    std::vector<std::string> argv;
    GKeyFile *file = g_key_file_new();
    gchar *exec = nullptr;
    gchar **parsed = nullptr;
    gint count = 0;
    if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr) &&
        (exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr)) &&
        g_shell_parse_argv(exec, &count, &parsed, nullptr))
    {
      for (gint i = 0; i < count; i++) argv.emplace_back(parsed[i]);
      g_strfreev(parsed);
    }
    g_free(exec);
    g_key_file_free(file);
    return argv;
  }

  UpdaterServices services_;
  std::string program_;
};
} // namespace

TEST_F(HovlanBgFlowTest, laterVersionsArriveInTheBackgroundInOneAgentSession)
{
  const pid_t agentPid = installAsThePlayer(true);
  ASSERT_GT(agentPid, 0);
  for (int version : {2, 3}) ASSERT_NO_FATAL_FAILURE(arrivesInTheBackground(version));
  EXPECT_EQ(processes_of(agent()), std::vector<pid_t>{agentPid});
  endAgents();
  const std::string log = agent_logs(fs::path(agent()).parent_path());
  EXPECT_EQ(count_of(log, "Newer version of game available"), 2u) << log;
  EXPECT_EQ(count_of(log, "Running \"" + program_ + "\""), 2u) << log;
}

// The whole flow as a publisher deploys it and a player lives it: no deployment in the environment,
// only deployment.blk beside the launcher, which the installed agent must carry; versions 2 and 3
// arrive in the background in one agent session; version 4 is being fetched when the player logs out
// (SIGTERM to every program, its manifest already in place); the next login's agent, started from its
// autostart entry, has the update finished without a click.
TEST_F(HovlanBgFlowTest, wholeFlowFromTheDeploymentBesideTheLauncherThroughALogout)
{
  ScopedEnv deploymentFromTheFileOnly("VORNAK_DEPLOYMENT_FILE", nullptr);
  deployBesideTheLauncher();
  const pid_t agentPid = installAsThePlayer(false);
  ASSERT_GT(agentPid, 0);
  for (int version : {2, 3}) ASSERT_NO_FATAL_FAILURE(arrivesInTheBackground(version));
  EXPECT_EQ(processes_of(agent()), std::vector<pid_t>{agentPid});

  // Version 4: the web seed sends nothing until the logout is over, so its download stands mid-way:
  // the new manifest installed, the files it changes listed as still to fetch.
  services_.holdWebSeed(true);
  ASSERT_TRUE(services_.publish(4)) << services_.problem;
  askForACheck();
  ASSERT_TRUE(testWaitFor(60000,
                          [&]
                          {
                            return !processes_of(program_).empty() &&
                                   test_files::read_file(services_.file("game.tsp")) == services_.manifest(4) &&
                                   !test_files::read_file(services_.file("game.tsp.update")).empty();
                          }))
      << "no background launcher fetches version 4";
  // The logout: every program of the user gets SIGTERM and ends.
  for (pid_t pid : processes_of(program_)) kill(pid, SIGTERM);
  endAgents();
  EXPECT_TRUE(testWaitFor(30000, [&] { return processes_of(program_).empty(); }));
  std::string why;
  ASSERT_FALSE(services_.gameMatches(4, &why)) << "version 4 came before the logout";
  services_.holdWebSeed(false);

  // The next login starts the agent from its autostart entry.
  const std::vector<std::string> command = autostartCommand();
  ASSERT_FALSE(command.empty()) << test_files::read_file(configFolder() + "/autostart/Vornak.Net Agent.desktop");
  EXPECT_EQ(command[0], agent());
  auto login = std::make_unique<Launched>(command[0], std::vector<std::string>(command.begin() + 1, command.end()),
                                          temp_.file("login-agent.txt"), environment(false));
  EXPECT_TRUE(testWaitFor(60000, [&] { return services_.gameMatches(4, &why); })) << why;
  EXPECT_TRUE(testWaitFor(30000, [&] { return processes_of(program_).empty(); }))
      << "the background launcher still runs";
  endAgents();
  EXPECT_EQ(exit_code(login->wait(10000)), 0);
  const std::string log = agent_logs(fs::path(agent()).parent_path());
  EXPECT_EQ(log.find("HOST_RESOLVE"), std::string::npos) << log;
  EXPECT_EQ(count_of(log, "Running \"" + program_ + "\""), 4u) << log;
}

// Version 2 is announced while its manifest answers 404: the agent of the next login (started from its
// autostart entry) starts the game's launcher, whose run fails, and asks again at its next rescan, then
// after 2 rescans, then after 4: never more than one launcher a rescan, and the launcher's registration
// at each of its starts is no new target. Between the runs its settings window says "Last check
// failed"; once the manifest is there, the next launcher updates the game, and while it runs (seeding
// it afterwards) the window says when the game was last checked, not that the check failed. Version 2
// arrives, every file verified, and no launcher is left.
TEST_F(HovlanBgFlowTest, aManifestThatKeepsFailingIsAskedForAtALengtheningPaceUntilItArrives)
{
  constexpr double kRescanSeconds = 4;
  ASSERT_GT(installAsThePlayer(true), 0);
  endAgents();
  ASSERT_TRUE(services_.publish(2)) << services_.problem;
  services_.web().reply("/mirror/game.tsp", {.status = 404});

  // The next login, with a panel of its own on its own session bus.
  const std::vector<std::string> command = autostartCommand();
  ASSERT_FALSE(command.empty()) << test_files::read_file(configFolder() +
                                                         "/autostart/Vornak.Net Agent.desktop");
  const std::string tray = temp_.file("tray");
  fs::create_directories(tray);
  std::vector<std::string> args{"--", "/usr/bin/python3", kAgentTray, tray};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<std::string> env = environment(true);
  env.push_back("VORNAK_TEST_AGENT_RESCAN_MS=" + std::to_string(int(kRescanSeconds * 1000)));
  const std::string output = temp_.file("login.txt");
  Launched login("dbus-run-session", args, output, env);
  const auto log = [&] { return test_files::read_file(output); };
  const std::string runs = "Running \"" + program_ + "\"";
  const std::string failed = "The background launcher of game failed (exit code 2)";

  // Three runs have failed. A program of the game runs from now on, so the agent starts no launcher
  // (the next one would wait for 4 rescans anyway): once every launcher it started has ended, each
  // of them failed, and the settings window says so.
  ASSERT_TRUE(testWaitFor(180000, [&] { return count_of(log(), failed) >= 3; })) << log();
  const std::string gameProgram = services_.file("running/game");
  fs::create_directories(fs::path(gameProgram).parent_path());
  fs::copy_file("/bin/sleep", gameProgram, fs::copy_options::overwrite_existing);
  TestChildProcess game;
  ASSERT_TRUE(game.start({gameProgram, "300"}, temp_.file("game.txt")));
  ASSERT_TRUE(
      testWaitFor(kTestWaitMs, [&] { return processes_of(gameProgram) == std::vector<pid_t>{game.pid()}; }));
  ASSERT_TRUE(testWaitFor(kTestProgramWaitMs,
                          [&]
                          {
                            const std::string text = log();
                            return processes_of(program_).empty() &&
                                   count_of(text, runs) == count_of(text, failed);
                          }))
      << log();
  const auto settingsShown = [&](int n)
  {
    const std::string name = "/shown-" + std::to_string(n);
    test_files::write_file(tray + "/ask-" + std::to_string(n), "");
    EXPECT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return fs::exists(tray + name); })) << log();
    return test_files::read_file(tray + name);
  };
  const std::string betweenRuns = settingsShown(1);
  EXPECT_NE(betweenRuns.find("Last check failed "), std::string::npos) << betweenRuns;
  std::error_code ec;
  fs::copy_file(tray + "/shown-1.png", screenshot_path("agentSettingsLastCheckFailed"),
                fs::copy_options::overwrite_existing, ec);

  // The manifest is there: the launcher the agent starts once the game's program has ended updates
  // the game, then seeds for as long as its settings say (ten minutes here), and the window shows the
  // game meanwhile. The test ends it then, as a logout would.
  std::string seedLong = BACKGROUND_SETTINGS;
  seedLong.replace(seedLong.find("bg_seed_seconds:i=1"), 19, "bg_seed_seconds:i=600");
  test_files::write_file(services_.file("settings.blk"), seedLong);
  services_.serveManifest(services_.manifest(2));
  game.stop();
  std::string why;
  ASSERT_TRUE(testWaitFor(120000,
                          [&]
                          {
                            const std::string text = log();
                            return count_of(text, runs) > count_of(text, failed) &&
                                   text.find("The game is up to date; seeding for 600 s") !=
                                       std::string::npos &&
                                   !processes_of(program_).empty() && services_.gameMatches(2, &why);
                          }))
      << why << "\n"
      << log();
  const std::string updating = settingsShown(2);
  EXPECT_EQ(updating.find("Last check failed"), std::string::npos) << updating;
  EXPECT_NE(updating.find("Last check "), std::string::npos) << updating;
  fs::copy_file(tray + "/shown-2.png", screenshot_path("agentSettingsUpdateUnderWay"),
                fs::copy_options::overwrite_existing, ec);
  EXPECT_FALSE(processes_of(program_).empty()) << "the launcher ended before the window showed";
  for (pid_t pid : processes_of(program_)) kill(pid, SIGTERM);

  EXPECT_TRUE(testWaitFor(120000, [&] { return services_.gameMatches(2, &why); })) << why << "\n" << log();
  EXPECT_TRUE(testWaitFor(60000, [&] { return processes_of(program_).empty(); }))
      << "a background launcher still runs";
  EXPECT_TRUE(testWaitFor(
      kTestProgramWaitMs,
      [&] { return log().find("The background launcher of game ended (exit code 0)") != std::string::npos; }))
      << log();
  endAgents();
  EXPECT_EQ(exit_code(login.wait(30000)), 0) << log();

  // The pace, by the clock of the login's agent (its log, the newest in the agent's folder; the
  // launchers it started wrote to the same output): after the k-th failure in a row the next launcher
  // waits for the 2^(k-1)-th rescan, the first of which may come at once.
  std::vector<std::string> agentLogs;
  for (const auto &entry : fs::directory_iterator(fs::path(agent()).parent_path() / ".vnagent_log", ec))
    agentLogs.push_back(entry.path());
  ASSERT_FALSE(agentLogs.empty());
  std::sort(agentLogs.begin(), agentLogs.end());
  const std::string text = test_files::read_file(agentLogs.back());
  const std::vector<double> started = times_of(text, runs), failures = times_of(text, failed);
  ASSERT_GE(failures.size(), 3u) << text;
  ASSERT_EQ(started.size(), failures.size() + 1) << text;
  for (size_t k = 2; k <= failures.size(); k++)
    EXPECT_GE(started[k] - failures[k - 1], ((1 << (k - 1)) - 1) * kRescanSeconds - 0.5)
        << "the launcher after failure " << k << "\n"
        << text;
  // No more than one launcher a rescan while the runs failed.
  const double failing = failures.back() - started.front();
  const int rescans = int(failing / kRescanSeconds);
  RecordProperty("failed_launchers", int(failures.size()));
  RecordProperty("rescans_meanwhile", rescans);
  EXPECT_LE(int(failures.size()), rescans + 1) << failures.size() << " launchers in " << failing << " s\n"
                                               << text;
  // The launcher registers the game at each start without making it a new target.
  EXPECT_EQ(count_of(text, "Target folder " + services_.gameFolder()), 1u) << text;
}
