// Installing, registering and starting the agent when a game is added: a fresh installation, an agent
// already registered (same, older, newer or unreadable version), the default language and the
// crash-report sender beside the agent.
#include "agentFixture.h"

#include "hovlan/agentSupport/agentMessage.h"
#include "hovlan/agentSupport/tsAgent.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/net/TestChildProcess.h"
#include "support/testWait.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsInstanceLock.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <signal.h>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

class AgentInstallTest : public AgentFixture
{
protected:
  AgentInstallTest() : oldUmask_(::umask(022)) {}
  ~AgentInstallTest() override { ::umask(oldUmask_); }

  // Each registration starts from no agent running: a stand-in started before has ended, or this one
  // would rightly find it running and start none.
  bool add(const std::string &language = "")
  {
    EXPECT_TRUE(testWaitFor(kTestWaitMs,
                            []
                            {
                              InstanceLock probe;
                              return probe.acquire(kAgentInstanceLockName) == InstanceLock::Acquired;
                            }));
    return tsAgentAddTarget("galeward", gameFolder("Galeward"), "", "", language, agentEnvironment());
  }
  std::string installedAgent() const { return installFolder() + "/vnagent"; }
  static ino_t inode(const std::string &path)
  {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  static unsigned mode(const std::string &path)
  {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Files moved aside in the folder's ".obsolete".
  static std::vector<std::string> movedAside(const std::string &folder)
  {
    return fileNames(folder + "/.obsolete");
  }

private:
  mode_t oldUmask_;
};

TEST_F(AgentInstallTest, freshInstallationCopiesRegistersPurgesAndStarts)
{
  putAgent(kAgentStandinNew, launcherFolder() + "/vnagent");
  putDumpsend("sender");
  fs::create_directories(targetsFolder());
  test_files::write_file(targetsFolder() + "/0123456789012345678901234567890123456789.blk",
                         "folder:t=\"/x\"");
  test_files::write_file(targetsFolder() + "/notes", "");

  ASSERT_TRUE(add("English"));

  // Both programs copied and executable; only the new target left.
  EXPECT_EQ(test_files::read_file(installedAgent()), test_files::read_file(kAgentStandinNew));
  EXPECT_EQ(test_files::read_file(installFolder() + "/dumpsend"), "sender");
  EXPECT_EQ(mode(installedAgent()), 0755u);
  EXPECT_EQ(mode(installFolder() + "/dumpsend"), 0755u);
  EXPECT_EQ(fileNames(targetsFolder()),
            std::vector<std::string>{tsAgentTargetFileName(gameFolder("Galeward"))});
  EXPECT_EQ(test_files::read_file(settingsPath()), "language:t=\"English\"");

  // Registered to start at login, with an entry the desktop tools accept.
  ASSERT_TRUE(tsPathExists(autostartEntry()));
  EXPECT_NE(test_files::read_file(autostartEntry()).find("Exec=\"" + installedAgent() + "\"\n"),
            std::string::npos);
  EXPECT_EQ(testRunProgram({"desktop-file-validate", autostartEntry()}), 0);
  EXPECT_TRUE(log_.contains("Running just installed Vornak.Net Agent from " + installedAgent()));

  // Started as itself, by this process (no starter program between), in its folder, in a session of
  // its own, with the given environment and nothing of the launcher's open (its registration lock, its
  // sockets) but the agent's single-instance lock handed down; once it has ended it is reaped, never
  // left a zombie.
  const std::vector<AgentStart> starts = agentStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, std::vector<std::string>{installedAgent()});
  EXPECT_EQ(starts[0].parent, getpid());
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return kill(starts[0].pid, 0) != 0 && errno == ESRCH; }))
      << "the ended agent was not reaped";
  EXPECT_EQ(starts[0].cwd, installFolder());
  EXPECT_TRUE(starts[0].sessionLeader);
  EXPECT_NE(std::find(starts[0].env.begin(), starts[0].env.end(), "VN_AGENT_MARKER=1"), starts[0].env.end());
  for (const std::string &e : starts[0].env) EXPECT_NE(e.rfind("DMM_", 0), 0u) << e;
  std::vector<std::string> handed;
  for (const std::string &fd : starts[0].fds)
    if (std::stoi(fd) > 2) handed.push_back(fd);
  EXPECT_EQ(handed, std::vector<std::string>{"3:" + (dir_ / "run/vornak/VornakTrayUpdateAppMutex.lock")});
  EXPECT_NE(std::find(starts[0].env.begin(), starts[0].env.end(), "VORNAK_AGENT_LOCK_FD=3"),
            starts[0].env.end());
}

struct RegisteredCase
{
  const char *name;
  const char *launcherAgent;  // stand-in in the launcher folder
  const char *installedAgent; // stand-in already installed; null: a file without version
  bool replaced;              // the launcher's agent replaces the installed one
  const char *logged;         // the version line, with %I for the installed path and %S for the source
};

TEST_F(AgentInstallTest, registeredAgentIsUpdatedOnlyWhenOlderAndStartedWhereItIs)
{
  const RegisteredCase cases[] = {
      {"same version", kAgentStandinNew, kAgentStandinNew, false,
       "%I 1.0.20 seems same or newer than %S 1.0.20"},
      {"older installed", kAgentStandinNew, kAgentStandinOld, true, "%I 1.0.19 seems older than %S 1.0.20"},
      {"newer installed", kAgentStandinOld, kAgentStandinNew, false,
       "%I 1.0.20 seems same or newer than %S 1.0.19"},
      {"installed without version", kAgentStandinNew, nullptr, true, "Couldn't get version of %I"},
  };
  int round = 0;
  for (const RegisteredCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    // The registered agent lives outside the installation folder: it is used where it is.
    const std::string folder = dir_ / ("elsewhere" + std::to_string(round++));
    const std::string agent = folder + "/vnagent";
    putAgent(c.launcherAgent, launcherFolder() + "/vnagent");
    if (c.installedAgent)
      putAgent(c.installedAgent, agent);
    else
    {
      fs::create_directories(folder);
      test_files::write_file(agent, "#!/bin/sh\n");
    }
    const std::string before = test_files::read_file(agent);
    const ino_t node = inode(agent);
    registerAgent(agent);
    fs::remove(settingsPath());
    const std::string other = targetsFolder() + "/0123456789012345678901234567890123456789.blk";
    fs::create_directories(targetsFolder());
    test_files::write_file(other, "");
    log_.clear();

    ASSERT_TRUE(add("English"));

    std::string line = c.logged;
    line.replace(line.find("%I"), 2, agent);
    if (line.find("%S") != std::string::npos) line.replace(line.find("%S"), 2, launcherFolder() + "/vnagent");
    EXPECT_TRUE(log_.contains(line)) << line;
    EXPECT_TRUE(log_.contains("Running already installed Vornak.Net Agent from " + agent));
    if (c.replaced)
    {
      // The old file (it may be running) moved aside, the launcher's copied, the language set.
      EXPECT_EQ(test_files::read_file(agent), test_files::read_file(c.launcherAgent));
      ASSERT_EQ(movedAside(folder).size(), 1u);
      EXPECT_EQ(test_files::read_file(folder + "/.obsolete/" + movedAside(folder)[0]), before);
      EXPECT_EQ(test_files::read_file(settingsPath()), "language:t=\"English\"");
    }
    else
    {
      EXPECT_EQ(inode(agent), node);
      EXPECT_EQ(movedAside(folder), std::vector<std::string>{});
      EXPECT_FALSE(tsPathExists(settingsPath()));
    }
    // Not a fresh installation: the other targets stay, nothing else is installed.
    EXPECT_TRUE(tsPathExists(other));
    EXPECT_FALSE(tsPathExists(installedAgent()));
    const std::vector<AgentStart> starts = agentStarts(size_t(round));
    ASSERT_EQ(starts.size(), size_t(round));
    bool startedHere = false;
    for (const AgentStart &s : starts)
      startedHere |= s.args == std::vector<std::string>{agent} && s.cwd == folder;
    EXPECT_TRUE(startedHere);
  }
}

TEST_F(AgentInstallTest, registeredPathThatIsGoneMeansAFreshInstallation)
{
  putAgent(kAgentStandinNew, launcherFolder() + "/vnagent");
  const std::string gone = dir_ / "gone/vnagent";
  registerAgent(gone);
  ASSERT_TRUE(add());
  EXPECT_TRUE(log_.contains("Vornak.Net Agent Autorun path " + gone + " doesn't exist"));
  EXPECT_TRUE(log_.contains("Running just installed Vornak.Net Agent from " + installedAgent()));
  EXPECT_NE(test_files::read_file(autostartEntry()).find("Exec=\"" + installedAgent() + "\""),
            std::string::npos);
}

TEST_F(AgentInstallTest, defaultLanguageIsWrittenOnlyForKnownLanguagesAndOnlyWhenMissing)
{
  const struct
  {
    const char *language;
    const char *existing; // settings before; null: none
    const char *expected; // settings after; null: none
  } cases[] = {
      {"English", nullptr, "language:t=\"English\""},
      {"Russian", nullptr, "language:t=\"Russian\""},
      {"German", nullptr, nullptr},
      {"english", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"Russian", "language:t=\"English\"\ninterval:i=30", "language:t=\"English\"\ninterval:i=30"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.language);
    fs::remove_all(dir_ / "data");
    fs::remove(autostartEntry());
    putAgent(kAgentStandinNew, launcherFolder() + "/vnagent");
    if (c.existing)
    {
      fs::create_directories(fs::path(settingsPath()).parent_path());
      test_files::write_file(settingsPath(), c.existing);
    }
    log_.clear();
    ASSERT_TRUE(add(c.language));
    if (c.expected)
      EXPECT_EQ(test_files::read_file(settingsPath()), c.expected);
    else
      EXPECT_FALSE(tsPathExists(settingsPath()));
    const bool refused =
        *c.language && std::string(c.language) != "English" && std::string(c.language) != "Russian";
    EXPECT_EQ(log_.contains(std::string("Language ") + c.language + " can't be set as default for vnagent"),
              refused);
  }
}

TEST_F(AgentInstallTest, crashReportSenderIsReplacedWhenItsSizeDiffers)
{
  const struct
  {
    const char *name;
    const char *launcherSender;  // null: none in the launcher folder
    const char *installedSender; // null: none installed
    const char *expected;        // installed afterwards
    bool movedAside;
  } cases[] = {
      {"missing installed", "sender-2", nullptr, "sender-2", false},
      {"same size, other bytes: kept", "sender-2", "sender-1", "sender-1", false},
      {"other size: replaced", "sender-22", "sender-1", "sender-22", true},
      {"none in the launcher folder", nullptr, "sender-1", "sender-1", false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    fs::remove_all(installFolder());
    fs::remove(launcherFolder() + "/dumpsend");
    putAgent(kAgentStandinNew, launcherFolder() + "/vnagent");
    putAgent(kAgentStandinNew, installedAgent());
    registerAgent(installedAgent());
    if (c.launcherSender) putDumpsend(c.launcherSender);
    if (c.installedSender) test_files::write_file(installFolder() + "/dumpsend", c.installedSender);
    log_.clear();

    ASSERT_TRUE(add());
    EXPECT_EQ(test_files::read_file(installFolder() + "/dumpsend"), c.expected);
    EXPECT_EQ(movedAside(installFolder()).size(), c.movedAside ? 1u : 0u);
    EXPECT_EQ(log_.contains(installFolder() + "/dumpsend size 8 differs from " + launcherFolder() +
                            "/dumpsend size 9"),
              c.movedAside);
    EXPECT_EQ(log_.contains("File " + launcherFolder() + "/dumpsend doesn't exist"), !c.launcherSender);
  }
}

TEST_F(AgentInstallTest, deploymentSettingsFollowTheLaunchersBesideTheAgent)
{
  const std::string source = launcherFolder() + "/deployment.blk";
  const std::string installed = installFolder() + "/deployment.blk";
  const struct
  {
    const char *name;
    const char *launcherFile;  // the launcher folder's deployment.blk; null: none; "/": a folder there
    const char *installedFile; // beside the installed agent before; null: none
    const char *expected;      // beside the installed agent afterwards; null: none
    bool replaced;             // a new file (another inode)
    bool started;              // the agent was started
  } cases[] = {
      {"fresh", "package_master_host:t=\"127.0.0.1:1\"", nullptr, "package_master_host:t=\"127.0.0.1:1\"",
       true, true},
      {"same bytes: left as it is", "a:t=\"1\"", "a:t=\"1\"", "a:t=\"1\"", false, true},
      {"other bytes: replaced", "a:t=\"2\"", "a:t=\"1\"", "a:t=\"2\"", true, true},
      {"none beside the launcher: the installed one stays", nullptr, "a:t=\"1\"", "a:t=\"1\"", false, true},
      {"none anywhere", nullptr, nullptr, nullptr, false, true},
      {"unreadable: the agent is not started", "/", "a:t=\"1\"", "a:t=\"1\"", false, false},
  };
  size_t started = 0;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    fs::remove_all(source);
    fs::remove_all(installFolder());
    putAgent(kAgentStandinNew, launcherFolder() + "/vnagent");
    putAgent(kAgentStandinNew, installedAgent());
    registerAgent(installedAgent());
    if (c.launcherFile && std::string(c.launcherFile) == "/")
      fs::create_directories(source);
    else if (c.launcherFile)
      test_files::write_file(source, c.launcherFile);
    if (c.installedFile) test_files::write_file(installed, c.installedFile);
    const ino_t before = inode(installed);
    log_.clear();

    ASSERT_TRUE(add());
    if (c.expected)
      EXPECT_EQ(test_files::read_file(installed), c.expected);
    else
      EXPECT_FALSE(tsPathExists(installed));
    EXPECT_EQ(inode(installed) != before, c.replaced);
    EXPECT_EQ(log_.contains("Couldn't copy " + source + " to " + installed), c.started == false);
    EXPECT_EQ(log_.contains("File " + source + " doesn't exist"), !c.launcherFile);
    if (c.started) started++;
    EXPECT_EQ(agentStarts(started, c.started ? 5000 : 300).size(), started);
  }
}

TEST_F(AgentInstallTest, agentIconsGoToTheUsersIconTheme)
{
  const std::string themed = dir_ / "data/icons/hicolor/48x48/apps/vnagent.png";
  const std::string trayThemed = dir_ / "data/icons/hicolor/22x22/apps/vnagent-tray.png";
  const struct
  {
    const char *name;
    const char *launcherIcon;   // the launcher folder's vnagent.png; null: none
    const char *installedIcon;  // the theme's; null: none
    const char *expected;       // the theme's afterwards; null: none
    bool replaced;              // a new file (another inode)
  } cases[] = {
      {"fresh", "icon-1", nullptr, "icon-1", true},
      {"same bytes: left as it is", "icon-1", "icon-1", "icon-1", false},
      {"other bytes: replaced", "icon-2", "icon-1", "icon-2", true},
      {"none beside the launcher", nullptr, "icon-1", "icon-1", false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "data/icons");
    fs::remove(launcherFolder() + "/vnagent.png");
    putAgent(kAgentStandinNew, launcherFolder() + "/vnagent");
    if (c.launcherIcon) test_files::write_file(launcherFolder() + "/vnagent.png", c.launcherIcon);
    test_files::write_file(launcherFolder() + "/vnagent-tray.png", "tray");
    if (c.installedIcon)
    {
      fs::create_directories(fs::path(themed).parent_path());
      test_files::write_file(themed, c.installedIcon);
    }
    const ino_t before = inode(themed);
    log_.clear();

    ASSERT_TRUE(add());
    EXPECT_EQ(test_files::read_file(themed), c.expected);
    EXPECT_EQ(inode(themed) != before, c.replaced);
    EXPECT_EQ(test_files::read_file(trayThemed), "tray");
    EXPECT_EQ(log_.contains("File " + launcherFolder() + "/vnagent.png doesn't exist"), !c.launcherIcon);
  }
}
} // namespace
