// The vnagent program run whole on a virtual X server, with its home, data, runtime and log folders in a
// temporary folder and its counters sent to a loopback receiver.
#include "agentDisplay.h"
#include "hovlan/agentSupport/agentMessage.h"
#include "hovlan/agentSupport/tsAgent.h"
#include "testPaths.h"

#include "support/TestTempDir.h"
#include "support/TestXvfb.h"
#include "support/net/UdpReceiver.h"
#include "support/testFiles.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>
// After gtest: the X11 headers define macros (None, ...) that gtest's own names would meet.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace
{
using test_files::read_file;

template <class Condition> bool wait_for(int ms, Condition condition)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition())
  {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Output of a program run to its end (stdout), "" when it could not be run; its exit code goes to
// exitCode when given (-1: it could not be run or did not exit).
std::string output_of(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                      int *exitCode = nullptr)
{
  if (exitCode) *exitCode = -1;
  std::vector<std::string> envStorage;
  for (char **e = environ; *e; e++) envStorage.push_back(*e);
  envStorage.insert(envStorage.end(), env.begin(), env.end());
  std::vector<char *> argv, envp;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string &e : envStorage) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; err == 0 && (n = read(fds[0], buf, sizeof(buf))) > 0;) out.append(buf, size_t(n));
  close(fds[0]);
  if (err == 0)
  {
    const int status = testWaitChild(pid);
    if (exitCode && status != -1 && WIFEXITED(status)) *exitCode = WEXITSTATUS(status);
  }
  return out;
}

// The environment that points a program at the virtual X server of the agents.
std::vector<std::string> x_env()
{
  return {"DISPLAY=" + agent_test_display()};
}

// What the server shows of a window (its id as xdotool writes it): whether it is viewable, and whether
// it shows what its program drew; until the program draws a new window the server shows it in one
// colour. Both false for a window that is gone. Read through this process's own connection.
struct WindowState
{
  bool viewable = false;
  bool drawn = false;
};

WindowState window_state(const std::string &window)
{
  WindowState state;
  GdkDisplay *display = gdk_display_get_default();
  Display *xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window id = Window(std::stoul(window));
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes a;
  XImage *image = nullptr;
  if (XGetWindowAttributes(xdisplay, id, &a) && a.map_state == IsViewable)
  {
    state.viewable = true;
    // The part on the screen (the server has no picture of the rest).
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(xdisplay, id, a.root, 0, 0, &left, &top, &child);
    const int x0 = std::max(0, -left), y0 = std::max(0, -top);
    const int x1 = std::min(a.width, WidthOfScreen(a.screen) - left);
    const int y1 = std::min(a.height, HeightOfScreen(a.screen) - top);
    if (x1 > x0 && y1 > y0)
      image = XGetImage(xdisplay, id, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  if (!image) return state;
  const unsigned long first = XGetPixel(image, 0, 0);
  for (int y = 0; y < image->height && !state.drawn; y++)
    for (int x = 0; x < image->width && !state.drawn; x++) state.drawn = XGetPixel(image, x, y) != first;
  XDestroyImage(image);
  return state;
}

// The window that holds the keyboard focus, as xdotool writes window ids ("" when it cannot be read).
std::string focused_window()
{
  const std::string out = output_of({"xdotool", "getwindowfocus"}, x_env());
  return out.substr(0, out.find('\n'));
}

// Presses keys (xdotool's names) in a window of an agent as a person does, through the server's
// keyboard, once the window can take them: it is on the screen and drawn (the agent draws a window only
// after the code that made it returned, and that code gave its default button the focus), and it holds
// the keyboard focus. `what` names the keys' purpose in a failure, which tells the step that did not
// come.
::testing::AssertionResult press_keys(const std::string &window, const std::vector<std::string> &keys,
                                      const std::string &what)
{
  WindowState state;
  if (!wait_for(kTestWaitMs, [&] { return (state = window_state(window)).viewable && state.drawn; }))
    return ::testing::AssertionFailure()
           << what << ": window " << window
           << (state.viewable ? " shown but never drawn" : " not on the screen");
  int code = -1;
  output_of({"xdotool", "windowfocus", "--sync", window}, x_env(), &code);
  std::string focus;
  if (code != 0 || !wait_for(kTestWaitMs, [&] { return (focus = focused_window()) == window; }))
    return ::testing::AssertionFailure()
           << what << ": window " << window << " did not take the keyboard focus"
           << " (xdotool ended with " << code << ", the focus is on " << (focus.empty() ? "?" : focus) << ")";
  // The focus is given again right before the keys, in the same run: nothing can take it in between.
  std::vector<std::string> args{"xdotool", "windowfocus", "--sync", window, "key"};
  args.insert(args.end(), keys.begin(), keys.end());
  output_of(args, x_env(), &code);
  if (code != 0)
    return ::testing::AssertionFailure()
           << what << ": the keys did not reach window " << window << " (xdotool ended with " << code << ")";
  return ::testing::AssertionSuccess();
}

class VnAgentTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // An agent started again by a failing one becomes our child once its parent ends.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  void SetUp() override
  {
    ASSERT_FALSE(agent_test_display().empty()) << "Xvfb did not start";
    ASSERT_EQ(mkdir((dir_ / "runtime").c_str(), 0700), 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(kVnAgent, real), nullptr);
    agentPath_ = real;
  }
  void TearDown() override
  {
    for (pid_t group : groups_) kill(-group, SIGKILL); // a prefixed command's group, when it has members left
    for (pid_t pid : started_)
      if (kill(pid, 0) == 0)
      {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
  }

  // Starts the agent (program_) with its log in the logs folder; display false leaves DISPLAY unset.
  // With a prefix, that command runs, with the agent's command line after it. The agent starts once the
  // earlier agents of the test have ended (one that still runs would make it leave), unless it is to
  // start beside them.
  pid_t start(bool display = true, const std::vector<std::string> &prefix = {},
              TestInstances instances = TestInstances::afterEarlierEnded)
  {
    if (instances == TestInstances::afterEarlierEnded)
    {
      const std::string running = testAwaitEarlierInstancesOf(agentPath_, dir_.path() + "/runtime");
      if (!running.empty()) ADD_FAILURE() << running;
    }
    std::vector<std::string> env{"HOME=" + dir_.path() + "/home",
                                 "XDG_DATA_HOME=" + dir_.path() + "/data",
                                 "XDG_RUNTIME_DIR=" + dir_.path() + "/runtime",
                                 "VORNAK_STATSD_HOST=127.0.0.1:" + std::to_string(receiver_.port()),
                                 "VORNAK_CRASH_SUBMIT_URL=https://crash.example.invalid/submit",
                                 "LANG=C",
                                 "GDK_BACKEND=x11",
                                 "NO_AT_BRIDGE=1",
                                 "PATH=/usr/bin:/bin"};
    if (display) env.push_back("DISPLAY=" + (display_.empty() ? agent_test_display() : display_));
    // The tray's bus: the test's own, or none (agentDisplay.h), never one started for the display.
    if (const char *bus = getenv("DBUS_SESSION_BUS_ADDRESS"))
      env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = prefix;
    args.insert(args.end(), program_.begin(), program_.end());
    args.push_back("-log_dir");
    args.push_back(logs());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir_ / ("agent" + std::to_string(started_.size()) + ".out");
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A prefixed command and what it starts form a process group of their own, ended whole in TearDown.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (!prefix.empty())
    {
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(err, 0);
    if (err != 0) return -1;
    started_.push_back(pid);
    if (!prefix.empty()) groups_.push_back(pid);
    outputs_[pid] = out;
    return pid;
  }

  std::string logs() const { return dir_ / "logs"; }
  std::string settingsFile() const { return dir_ / "data/Vornak/VnAgent/vnagent.blk"; }
  // The settings files moved aside as unreadable, oldest first.
  std::vector<std::string> settingsAside() const
  {
    std::vector<std::string> found;
    if (DIR *d = opendir((dir_ / "data/Vornak/VnAgent").c_str()))
    {
      while (dirent *e = readdir(d))
        if (std::string(e->d_name).rfind("vnagent.blk.unreadable-", 0) == 0)
          found.push_back(dir_ / "data/Vornak/VnAgent/" + e->d_name);
      closedir(d);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // The log of the agent with this process id (its dated file name ends in "_<pid>.txt").
  std::string logOf(pid_t pid) const
  {
    const std::string suffix = "_" + std::to_string(pid) + ".txt";
    std::string found;
    if (DIR *d = opendir(logs().c_str()))
    {
      while (dirent *e = readdir(d))
      {
        const std::string name = e->d_name;
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
          found = read_file(logs() + "/" + name);
      }
      closedir(d);
    }
    return found;
  }
  // What the agent started as pid wrote to its standard error (every log line once its log is open, as
  // it is written). Agents it starts write there too.
  std::string outputOf(pid_t pid) const
  {
    auto it = outputs_.find(pid);
    return it != outputs_.end() ? read_file(it->second) : "";
  }
  bool waitOutput(pid_t pid, const std::string &text, int ms = kTestWaitMs) const
  {
    return wait_for(ms, [&] { return outputOf(pid).find(text) != std::string::npos; });
  }
  // Process ids of the agents in the log folder other than these.
  std::vector<pid_t> otherAgents(const std::vector<pid_t> &known) const
  {
    std::vector<pid_t> pids;
    if (DIR *d = opendir(logs().c_str()))
    {
      while (dirent *e = readdir(d))
      {
        const std::string name = e->d_name;
        const size_t us = name.rfind('_'), dot = name.rfind(".txt");
        if (us == std::string::npos || dot == std::string::npos || dot + 4 != name.size()) continue;
        const pid_t pid = pid_t(atoi(name.substr(us + 1, dot - us - 1).c_str()));
        bool isKnown = false;
        for (pid_t k : known) isKnown = isKnown || k == pid;
        if (!isKnown) pids.push_back(pid);
      }
      closedir(d);
    }
    return pids;
  }
  // Running (not ended) processes of the vnagent program started with this test's folders (other tests
  // may run agents at the same time).
  int runningAgents() const { return int(testInstancesOf(agentPath_, dir_.path() + "/runtime").size()); }
  // Waits (bounded) until no process of the agent's program with this test's folders runs: empty then,
  // else those that still run. Read once right after the agent's end, such a process may be one that is
  // ending; an agent started again runs on and is named.
  std::string agentsLeft() const
  {
    return testWaitInstancesEnded(agentPath_, dir_.path() + "/runtime", kTestWaitMs);
  }
  void sendCommand(const std::string &bytes) const
  {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s/runtime/vornak/VornakVnAgentMessage.sock",
             dir_.path().c_str());
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)),
        ssize_t(bytes.size()));
    close(fd);
  }
  static std::string command(unsigned char c)
  {
    return std::string("VNAG", 4) + char(c) + std::string(3, '\0');
  }
  // The exit status of an agent child, -1 when it did not end in time.
  static int exitCode(pid_t pid, int timeoutMs = kTestWaitMs)
  {
    const int status = testWaitChild(pid, timeoutMs);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void writeBrokenSettings()
  {
    const std::string whole = read_file(kBinaryBlk);
    ASSERT_EQ(system(("mkdir -p '" + dir_.path() + "/data/Vornak/VnAgent'").c_str()), 0);
    std::ofstream(settingsFile(), std::ios::binary) << whole.substr(0, whole.size() / 2);
  }

  std::string socketFile() const { return dir_ / "runtime/vornak/VornakVnAgentMessage.sock"; }
  // The agent ended for the reason logged, with its ending work done: status 0, the log written out up to
  // the "exit" counter, which the statistics host got, the socket gone and no agent left running.
  void expectEndingWork(pid_t agent, const std::string &reason)
  {
    EXPECT_EQ(exitCode(agent), 0);
    const std::string log = logOf(agent);
    const size_t at = log.find(reason + "\n");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("Sent metric \"exit\"\n", at), std::string::npos) << log;
    EXPECT_EQ(receiver_.receive().value_or("<none>"), "production.vnagent.linux.exit:1|c");
    EXPECT_NE(access(socketFile().c_str(), F_OK), 0);
    EXPECT_EQ(agentsLeft(), "");
  }

  // The agent's program and its first arguments: vnagent, or the crash child raising a fatal error.
  void useCrashChild(const char *kind)
  {
    char real[PATH_MAX];
    ASSERT_NE(realpath(kAgentCrashChild, real), nullptr);
    agentPath_ = real;
    program_ = {kAgentCrashChild, logs(), kind};
  }

  TestTempDir dir_;
  std::string display_; // the agents' display when set, else the test's server
  UdpReceiver receiver_;
  std::vector<std::string> program_{kVnAgent};
  std::string agentPath_; // the real path of program_[0]
  std::vector<pid_t> started_;
  std::vector<pid_t> groups_; // process groups of prefixed commands
  std::map<pid_t, std::string> outputs_;
};

TEST_F(VnAgentTest, oneAgentRunsUntilTheLaunchersExitCommand)
{
  // A FIFO named as a target file holds neither the start nor the rescan (reading it would wait for a
  // writer for good).
  const std::string targets = dir_ / "data/Vornak/VnAgent/targets";
  ASSERT_EQ(system(("mkdir -p '" + targets + "'").c_str()), 0);
  ASSERT_EQ(mkfifo((targets + "/fifo.blk").c_str(), 0600), 0);
  // Temporary files of writes that a kill cut short.
  const std::vector<std::string> leftovers{settingsFile() + ".tmpK1ll3d",
                                           targets + "/0123abcd.blk.tmpZ9y8X7"};
  for (const std::string &file : leftovers) std::ofstream(file) << "language:t=";
  const pid_t agent = start();
  ASSERT_TRUE(waitOutput(agent, "Sent metric \"run\"")) << outputOf(agent);
  EXPECT_EQ(receiver_.receive().value_or("<none>"), "production.vnagent.linux.run:1|c");

  // A second agent finds the first one and leaves.
  const pid_t second = start(true, {}, TestInstances::besideEarlier);
  EXPECT_EQ(exitCode(second), 2);
  EXPECT_NE(logOf(second).find("Another instance detected, error code 11"), std::string::npos)
      << logOf(second);

  sendCommand(command(3));
  sendCommand(std::string("VNAG\x02\x00\x00", 7));
  sendCommand(command(2));
  ASSERT_TRUE(waitOutput(agent, "received, 2")) << outputOf(agent);
  EXPECT_EQ(kill(agent, 0), 0); // still running
  sendCommand(command(1));
  EXPECT_EQ(exitCode(agent), 0);
  EXPECT_EQ(receiver_.receive().value_or("<none>"), "production.vnagent.linux.exit:1|c");

  char id[16];
  snprintf(id, sizeof(id), "0x%08X", agent_message_id());
  const std::string log = logOf(agent);
  size_t at = 0;
  for (const std::string &line :
       {std::string("Running Vornak.Net Agent\n"), "File " + settingsFile() + " doesn't exist\n",
        std::string("Vornak.Net Agent 1.0.20\n"),
        "Target " + targets + "/fifo.blk is not a regular file: skipped\n",
        std::string("Sent metric \"run\"\n"), "External message " + std::string(id) + " received, 3\n",
        "External message " + std::string(id) + " received, 2\n",
        "External message " + std::string(id) + " received, 1\n", std::string("Sent metric \"exit\"\n")})
  {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + line.size();
  }
  // The malformed datagram was not taken for a command.
  size_t logged = 0;
  for (size_t i = log.find("External message"); i != std::string::npos;
       i = log.find("External message", i + 1))
    logged++;
  EXPECT_EQ(logged, 3u);
  // The FIFO was told about once, not again at the rescan.
  EXPECT_EQ(log.find("is not a regular file"), log.rfind("is not a regular file")) << log;
  // The socket is gone with the agent's end; nothing was left running.
  EXPECT_NE(access((dir_ / "runtime/vornak/VornakVnAgentMessage.sock").c_str(), F_OK), 0);
  EXPECT_EQ(agentsLeft(), "");
  for (const std::string &file : leftovers)
  {
    EXPECT_NE(log.find("Removed temporary file " + file + "\n"), std::string::npos) << log;
    EXPECT_NE(access(file.c_str(), F_OK), 0) << file;
  }
}

// Logout and `kill` end the agent as its Exit does: the log written out, the "exit" counter sent, the
// socket gone, status 0.
TEST_F(VnAgentTest, endSignalsEndTheAgentAsItsExitDoes)
{
  const std::pair<int, std::string> signals[] = {{SIGTERM, "15 (SIGTERM)"}, {SIGHUP, "1 (SIGHUP)"}};
  for (const auto &[number, name] : signals)
  {
    SCOPED_TRACE(name);
    const pid_t agent = start();
    ASSERT_TRUE(waitOutput(agent, "Sent metric \"run\"")) << outputOf(agent);
    EXPECT_EQ(receiver_.receive().value_or("<none>"), "production.vnagent.linux.run:1|c");
    EXPECT_EQ(access(socketFile().c_str(), F_OK), 0);
    ASSERT_EQ(kill(agent, number), 0);
    expectEndingWork(agent, "Signal " + name + " received: ending");
  }
}

// The X server going away (the session's end) ends the agent with the same ending work and status 0.
TEST_F(VnAgentTest, theDisplaysEndEndsTheAgentWithItsEndingWork)
{
  auto server = std::make_unique<TestXvfb>();
  ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
  display_ = server->display();
  const pid_t agent = start();
  ASSERT_TRUE(waitOutput(agent, "Sent metric \"run\"")) << outputOf(agent);
  EXPECT_EQ(receiver_.receive().value_or("<none>"), "production.vnagent.linux.run:1|c");
  server.reset();
  expectEndingWork(agent, "Lost the display " + display_ + ": ending");
}

TEST_F(VnAgentTest, aRuntimeFolderOfAnotherUserIsLoggedAndTheAgentRunsWithoutIt)
{
  // Another local user made the agent's runtime folder first, as one can make /tmp/vornak-<uid> when
  // XDG_RUNTIME_DIR is not set. (The test runs as root: nobody stands for that user.)
  const std::string folder = dir_ / "runtime/vornak";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  const pid_t agent = start();
  ASSERT_TRUE(waitOutput(agent, "Sent metric \"run\"")) << outputOf(agent);
  const std::string out = outputOf(agent);
  EXPECT_NE(out.find("Folder " + folder + " is not a private folder of this user"), std::string::npos) << out;
  EXPECT_NE(
      out.find("Couldn't take the single-instance lock: no runtime folder of this user; running without "
               "it and without the launcher's messages"),
      std::string::npos)
      << out;
  EXPECT_EQ(out.find("Another instance detected"), std::string::npos) << out;
  EXPECT_EQ(kill(agent, 0), 0); // running
}

TEST_F(VnAgentTest, withoutADisplayTheWindowCannotBeMade)
{
  const pid_t agent = start(false);
  EXPECT_EQ(exitCode(agent), 1);
  const std::string log = logOf(agent);
  EXPECT_NE(log.find("Couldn't create application window"), std::string::npos) << log;
  EXPECT_EQ(log.find("Sent metric"), std::string::npos) << log;
}

TEST_F(VnAgentTest, aCutBinarySettingsFileLeavesTheInitialValues)
{
  // The agent's streams would end it at the cut; the file is refused as no BLK text instead.
  writeBrokenSettings();
  const std::string cut = read_file(settingsFile());
  const pid_t agent = start();
  ASSERT_TRUE(waitOutput(agent, "Sent metric \"run\"")) << outputOf(agent);
  sendCommand(command(1));
  EXPECT_EQ(exitCode(agent), 0);
  const std::string log = logOf(agent);
  EXPECT_NE(log.find("Couldn't load " + settingsFile() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Set update timer at 2 hours"), std::string::npos) << log;
  EXPECT_EQ(log.find("FATAL ERROR"), std::string::npos) << log;
  // Kept for the user beside the place it had.
  const std::vector<std::string> aside = settingsAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), cut);
}

// A settings file mistyped (one quote not closed): the agent runs with its initial values, moves the
// file aside before anything can be saved over it, and its log says where it went; ended by a signal as
// a logout ends it.
TEST_F(VnAgentTest, aMistypedSettingsFileIsKeptAsideAndTheLogSaysWhere)
{
  ASSERT_EQ(system(("mkdir -p '" + dir_.path() + "/data/Vornak/VnAgent'").c_str()), 0);
  const std::string mistyped = "check:t=\"6h\n";
  std::ofstream(settingsFile(), std::ios::binary) << mistyped;
  const pid_t agent = start();
  ASSERT_TRUE(waitOutput(agent, "Sent metric \"run\"")) << outputOf(agent);
  EXPECT_EQ(receiver_.receive().value_or("<none>"), "production.vnagent.linux.run:1|c");
  ASSERT_EQ(kill(agent, SIGTERM), 0);
  expectEndingWork(agent, "Signal 15 (SIGTERM) received: ending");
  const std::vector<std::string> aside = settingsAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), mistyped);
  EXPECT_NE(access(settingsFile().c_str(), F_OK), 0) << "nothing was saved in its place";
  const std::string log = logOf(agent);
  EXPECT_NE(log.find("The settings file " + settingsFile() +
                     " could not be read (its content is not valid settings): it was moved to " + aside[0] +
                     ", and the default settings are used\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Set update timer at 2 hours"), std::string::npos) << log;
}

// A fatal error in a running agent: the crash child runs the agent, which raises one from its loop.
TEST_F(VnAgentTest, retryInTheFatalBoxLeavesOneAgent)
{
  useCrashChild("fatal-once");
  const pid_t failing = start();
  ASSERT_TRUE(waitOutput(failing, "A fault in the running agent")) << outputOf(failing);
  const std::vector<std::string> xenv{"DISPLAY=" + agent_test_display()};
  std::string window;
  ASSERT_TRUE(
      wait_for(kTestWaitMs,
               [&]
               {
                 window = output_of({"xdotool", "search", "--onlyvisible", "--name", "^FATAL ERROR$"}, xenv);
                 return !window.empty();
               }))
      << "no box";
  window = window.substr(0, window.find('\n'));

  // A screenshot of the box, for the eye, through this process's own connection to the server.
  ASSERT_TRUE(wait_for(kTestWaitMs, [&] { return window_state(window).drawn; })) << "the box was not drawn";
  GdkWindow *box =
      gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), Window(std::stoul(window)));
  ASSERT_NE(box, nullptr);
  const int width = gdk_window_get_width(box), height = gdk_window_get_height(box);
  GdkPixbuf *shot = gdk_pixbuf_get_from_window(box, 0, 0, width, height);
  const std::string png = std::string(kScreenshotDir) + "/agentFatalBox.png";
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
  g_object_unref(box);
  // As large as its text (the message, the question and the call stack), on the screen.
  EXPECT_LE(width, 1024);
  EXPECT_LE(height, 768);

  // Retry (the default button).
  ASSERT_TRUE(press_keys(window, {"Return"}, "Retry")) << outputOf(failing);
  EXPECT_EQ(exitCode(failing), 1) << "Retry did not end the failed agent\n" << outputOf(failing);
  const std::string failedLog = logOf(failing);
  EXPECT_NE(failedLog.find("Started " + agentPath_ + " again, process"), std::string::npos) << failedLog;

  // The agent started again writes where the failed one did: a second start.
  const std::string ran = "Sent metric \"run\"";
  ASSERT_TRUE(wait_for(kTestWaitMs,
                       [&]
                       {
                         const std::string out = outputOf(failing);
                         return out.find(ran) != out.rfind(ran);
                       }))
      << outputOf(failing);
  const std::vector<pid_t> others = otherAgents({failing});
  ASSERT_EQ(others.size(), 1u);
  const pid_t restarted = others[0];
  EXPECT_EQ(outputOf(failing).find("Another instance detected"), std::string::npos);
  EXPECT_EQ(runningAgents(), 1);
  started_.push_back(restarted);
  sendCommand(command(1));
  EXPECT_EQ(exitCode(restarted), 0);
}

TEST_F(VnAgentTest, withoutADisplayTheFatalBoxAnswersCancel)
{
  useCrashChild("fatal");
  const pid_t failing = start(false);
  EXPECT_EQ(exitCode(failing), 1);
  const std::string log = logOf(failing);
  EXPECT_NE(log.find("A fault in the agent"), std::string::npos) << log;
  EXPECT_NE(log.find("The fatal error box could not be shown: answered Cancel"), std::string::npos) << log;
  EXPECT_EQ(log.find("again"), std::string::npos) << log;
  EXPECT_TRUE(otherAgents({failing}).empty());
  EXPECT_EQ(agentsLeft(), "");
}

// The tray on a private session bus with a stand-in of the panel's status-notifier watcher, which takes
// the agent's item, reads its menu and clicks entries of it.
class VnAgentTrayTest : public VnAgentTest
{
protected:
  // Starts the agent in its own bus session; the watcher clicks `clicks` (comma separated). Its files
  // (item, layout, windows, window.png, exit) go to trayOut().
  // The agent runs through `wrapper` when given (a command that runs its arguments).
  pid_t startTraySession(const std::string &clicks, const std::vector<std::string> &wrapper = {})
  {
    EXPECT_EQ(mkdir(trayOut().c_str(), 0700), 0);
    std::vector<std::string> prefix{"dbus-run-session", "--",      "/bin/sh", kTraySession,
                                    kSniWatcher,        trayOut(), clicks};
    prefix.insert(prefix.end(), wrapper.begin(), wrapper.end());
    return start(true, prefix);
  }
  std::string trayOut() const { return dir_ / "tray"; }
  // Runs the agent in its own bus session until it ends (startTraySession); returns trayOut().
  std::string runTraySession(const std::string &clicks)
  {
    const std::string out = trayOut();
    const pid_t session = startTraySession(clicks);
    // The session starts Python and the agent, which registers its item: seconds each on a loaded
    // machine.
    EXPECT_EQ(exitCode(session, kTestProgramWaitMs), 0) << outputOf(session);
    // The watcher's and the agent's output, when the watcher never read a menu.
    EXPECT_EQ(access((out + "/layout").c_str(), F_OK), 0) << outputOf(session);
    return out;
  }
  // A game folder "game" of the project with an executable launcher, registered as the launcher does.
  std::string addTarget(const std::string &project)
  {
    const std::string game = dir_ / "game";
    const std::string targets = dir_ / "data/Vornak/VnAgent/targets";
    EXPECT_EQ(system(("mkdir -p '" + game + "' '" + targets + "'").c_str()), 0);
    std::ofstream(game + "/launcher") << "#!/bin/sh\n";
    chmod((game + "/launcher").c_str(), 0755);
    std::string text;
    EXPECT_TRUE(tsAgentTargetText(game, project, game + "/launcher", "", "", text));
    std::ofstream(targets + "/" + tsAgentTargetFileName(game)) << text;
    return game;
  }
};

TEST_F(VnAgentTrayTest, theItemRegistersWithTheModelsMenuAndExitEndsTheAgent)
{
  addTarget("zq");
  const std::string out = runTraySession("Exit");
  EXPECT_EQ(read_file(out + "/item"), "id=vnagent\ntitle=Vornak.Net Agent\nicon=vnagent-tray\n");
  EXPECT_EQ(read_file(out + "/layout"), "Scrapline\n-\nDetails...\n-\nExit\n");
  EXPECT_EQ(read_file(out + "/exit"), "0\n");
  EXPECT_EQ(receiver_.receive().value_or("<none>"), "production.vnagent.linux.run:1|c");
  std::string metric;
  for (auto d = receiver_.receive(); d; d = receiver_.receive(1000)) metric = *d;
  EXPECT_EQ(metric, "production.vnagent.linux.exit:1|c");
}

// The indicator library's own bus connection answers after the panel's watcher was seen (a loaded
// machine): that indicator never registers; the agent makes it again and the item comes.
TEST_F(VnAgentTrayTest, anItemThePanelDidNotTakeIsMadeAgainAndRegisters)
{
  const pid_t session =
      startTraySession("Exit", {"env", std::string("LD_PRELOAD=") + kLateBus, "VN_LATE_BUS_MS=1500"});
  // Python's start, the agent's, the late bus and the 5 s the agent gives the panel: a loaded machine
  // takes more than the usual wait.
  EXPECT_EQ(exitCode(session, kTestProgramWaitMs), 0) << outputOf(session);
  EXPECT_EQ(read_file(trayOut() + "/item"), "id=vnagent\ntitle=Vornak.Net Agent\nicon=vnagent-tray\n")
      << outputOf(session);
  EXPECT_EQ(read_file(trayOut() + "/layout"), "Details...\n-\nExit\n");
  EXPECT_NE(outputOf(session).find("The panel did not take the tray icon in 5 s: made again"),
            std::string::npos)
      << outputOf(session);
}

TEST_F(VnAgentTrayTest, detailsOpensTheSettingsWindow)
{
  const std::string out = runTraySession("Details...,Exit");
  EXPECT_EQ(read_file(out + "/layout"), "Details...\n-\nExit\n");
  EXPECT_NE(read_file(out + "/windows"), "") << "no settings window";
  EXPECT_EQ(read_file(out + "/exit"), "0\n") << outputOf(started_.back());
  // For the eye: the window the click opened.
  EXPECT_EQ(
      system(("cp '" + out + "/window.png' '" + kScreenshotDir + "/agentSettingsFromTray.png'").c_str()), 0);
}

// The ids of the visible windows titled as the agent's windows are, oldest first.
std::vector<std::string> agent_windows(const std::vector<std::string> &xenv)
{
  std::vector<std::string> ids;
  const std::string found =
      output_of({"xdotool", "search", "--onlyvisible", "--name", "^Vornak.Net Agent$"}, xenv);
  for (size_t at = 0, end; (end = found.find('\n', at)) != std::string::npos; at = end + 1)
    ids.push_back(found.substr(at, end - at));
  return ids;
}

TEST_F(VnAgentTrayTest, removingTheLastGameInTheSettingsWindowSavesTheListsAndTheAgentEnds)
{
  const std::string game = addTarget("zq");
  const std::string targetFile = dir_ / ("data/Vornak/VnAgent/targets/" + tsAgentTargetFileName(game));
  std::ofstream(settingsFile(), std::ios::binary) << "check:t=\"6h\"\nother:i=5\n";
  const pid_t session = startTraySession("Details...");
  const std::vector<std::string> xenv{"DISPLAY=" + agent_test_display()};
  std::vector<std::string> windows;
  // The tray session starts Python and the agent, which registers its item before the click: seconds
  // each on a loaded machine.
  ASSERT_TRUE(wait_for(kTestProgramWaitMs, [&] { return (windows = agent_windows(xenv)).size() == 1; }))
      << "no settings window\n"
      << outputOf(session);
  const std::string settings = windows[0];

  // From OK, back past the logs link to the game's delete button, as a keyboard user goes.
  ASSERT_TRUE(press_keys(settings, {"shift+Tab", "shift+Tab", "space"}, "the delete button"))
      << outputOf(session);
  ASSERT_TRUE(wait_for(kTestWaitMs, [&] { return (windows = agent_windows(xenv)).size() == 2; }))
      << "no question\n"
      << outputOf(session);
  const std::string box = windows[0] == settings ? windows[1] : windows[0];
  // The question belongs to the settings window.
  char settingsHex[32];
  snprintf(settingsHex, sizeof(settingsHex), "0x%lx", std::stoul(settings));
  EXPECT_NE(output_of({"xprop", "-id", box, "WM_TRANSIENT_FOR"}, xenv).find(settingsHex), std::string::npos);
  ASSERT_TRUE(wait_for(kTestWaitMs, [&] { return window_state(box).drawn; })) << "the question was not drawn";
  output_of({"import", "-window", "root", std::string(kScreenshotDir) + "/agentRemoveLastGame.png"}, xenv);
  EXPECT_TRUE(std::ifstream(targetFile).good()); // nothing removed before OK

  ASSERT_TRUE(press_keys(box, {"Return"}, "OK in the question")) << outputOf(session);
  EXPECT_EQ(exitCode(session), 0) << "OK in the question did not end the agent\n" << outputOf(session);
  EXPECT_EQ(read_file(trayOut() + "/exit"), "0\n") << outputOf(session);
  EXPECT_FALSE(std::ifstream(targetFile).good());
  // Saved before the agent ended: rewritten with both keys.
  EXPECT_EQ(read_file(settingsFile()), "language:t=\"English\"\r\ncheck:t=\"6h\"\r\n");
  // It ended through its own datagram: the quit command the removal broadcast.
  char id[16];
  snprintf(id, sizeof(id), "0x%08X", agent_message_id());
  EXPECT_NE(outputOf(session).find("External message " + std::string(id) + " received, 1"), std::string::npos)
      << outputOf(session);
  std::string metric;
  for (auto d = receiver_.receive(); d; d = receiver_.receive(1000)) metric = *d;
  EXPECT_EQ(metric, "production.vnagent.linux.exit:1|c");
  EXPECT_EQ(agentsLeft(), "");
}

// Runs its arguments with the folder $1 on a full memory file system of 64 KiB, in a mount namespace
// of their own, holding $1/vnagent.blk with `check:t="6h"`. Afterwards the folder's settings file and
// listing are copied to $2 (after.blk, after.ls). Needs the right to make a mount namespace (root).
constexpr char kFullDiskScript[] = R"(folder=$1 out=$2
shift 2
mount -t tmpfs -o size=64k,mode=0700 tmpfs "$folder" || exit 90
printf 'check:t="6h"\n' > "$folder/vnagent.blk"
mkdir "$folder/targets"
head -c 1048576 /dev/zero > "$folder/fill" 2>/dev/null
"$@"
code=$?
cp "$folder/vnagent.blk" "$out/after.blk"
ls -a "$folder" > "$out/after.ls"
exit $code)";

TEST_F(VnAgentTrayTest, okOnAFullDiskKeepsTheOldSettingsAndTheAgentRunsOn)
{
  if (testRunProgram({"unshare", "-m", "true"}) != 0) GTEST_SKIP() << "no mount namespace of our own here";
  const std::string folder = dir_ / "data/Vornak/VnAgent";
  ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
  const pid_t session = startTraySession(
      "Details...", {"unshare", "-m", "/bin/sh", "-c", kFullDiskScript, "sh", folder, trayOut()});
  const std::vector<std::string> xenv{"DISPLAY=" + agent_test_display()};
  std::vector<std::string> windows;
  // The tray session starts Python and the agent, which registers its item before the click: seconds
  // each on a loaded machine.
  ASSERT_TRUE(wait_for(kTestProgramWaitMs, [&] { return (windows = agent_windows(xenv)).size() == 1; }))
      << "no settings window\n"
      << outputOf(session);

  // OK saves: the disk is full. What the user sees then: the window says so, and why, in a box of its
  // own (no fatal box); once the box is answered the window is gone.
  const std::string settings = windows[0];
  ASSERT_TRUE(press_keys(settings, {"Return"}, "OK")) << outputOf(session);
  const std::string failed = "Couldn't write " + folder + "/vnagent.blk";
  const auto fatalBox = [&] {
    return output_of({"xdotool", "search", "--onlyvisible", "--name", "^FATAL ERROR$"}, xenv);
  };
  wait_for(kTestWaitMs, [&] { return (windows = agent_windows(xenv)).size() == 2 || !fatalBox().empty(); });
  EXPECT_EQ(fatalBox(), "");
  ASSERT_TRUE(waitOutput(session, failed)) << "OK was pressed and no save came\n" << outputOf(session);
  ASSERT_EQ(windows.size(), 2u) << "the window does not say that the settings were not saved\n"
                                << outputOf(session);
  const std::string box = windows[0] == settings ? windows[1] : windows[0];
  char settingsHex[32];
  snprintf(settingsHex, sizeof(settingsHex), "0x%lx", std::stoul(settings));
  EXPECT_NE(output_of({"xprop", "-id", box, "WM_TRANSIENT_FOR"}, xenv).find(settingsHex), std::string::npos);
  EXPECT_TRUE(waitOutput(session, "os_message_box(The settings could not be saved:\n" + folder +
                                      "/vnagent.blk: No space left on device, Vornak.Net Agent, "))
      << outputOf(session);
  ASSERT_TRUE(wait_for(kTestWaitMs, [&] { return window_state(box).drawn; })) << "the box was not drawn";
  output_of({"import", "-window", "root", std::string(kScreenshotDir) + "/agentFullDiskSave.png"}, xenv);
  ASSERT_TRUE(press_keys(box, {"Return"}, "OK in the box")) << outputOf(session);
  EXPECT_TRUE(wait_for(kTestWaitMs, [&] { return agent_windows(xenv).empty(); })) << "the window stays";

  // The agent runs on and still takes the launcher's commands.
  sendCommand(command(2));
  ASSERT_TRUE(waitOutput(session, "received, 2")) << outputOf(session);
  sendCommand(command(1));
  EXPECT_EQ(exitCode(session), 0) << outputOf(session);
  EXPECT_EQ(read_file(trayOut() + "/exit"), "0\n") << outputOf(session);
  EXPECT_EQ(outputOf(session).find("FATAL ERROR"), std::string::npos) << outputOf(session);
  // The old settings are whole, and no temporary file is left beside them.
  EXPECT_EQ(read_file(trayOut() + "/after.blk"), "check:t=\"6h\"\n");
  const std::string listing = read_file(trayOut() + "/after.ls");
  EXPECT_NE(listing.find("\nvnagent.blk\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
}
} // namespace
