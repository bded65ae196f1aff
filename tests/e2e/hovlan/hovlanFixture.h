// The fixture of the hovlan program tests: one virtual X server with openbox for the program, a
// launcher folder (the stamped program, and the app pages as the build installs them) in a temporary
// folder, the user's folders (home, data, configuration, cache) and a runtime folder (instance locks,
// activation sockets) of the test's own, deployment settings that keep the launchers on loopback, and
// started launchers that die with the test.
#pragma once

#include "pageView.h"
#include "support/TestTempDir.h"
#include "support/scopedEnv.h"
#include "support/testProcess.h"
#include "support/testWait.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A started program; killed (SIGKILL) and reaped when the object goes, unless it has been waited for.
// A program that steps aside for another instance of itself (tresk, hovlan, vnagent) starts once the
// earlier instances of its file and runtime folder have ended, also those the launchers started: a
// test fails saying which one still runs when one does not end within kTestProgramWaitMs.
class Launched
{
public:
  // env: "NAME=value" entries added to the environment; asNobody: run with the uid and gid 65534;
  // besideEarlier: start at once, for a test of what the program does beside a running instance.
  Launched(const std::string &program, const std::vector<std::string> &args, const std::string &output,
           const std::vector<std::string> &env = {}, bool asNobody = false,
           TestInstances instances = TestInstances::afterEarlierEnded);
  ~Launched();
  Launched(const Launched &) = delete;
  Launched &operator=(const Launched &) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to ms for the end: the wait status, or -1 when it still runs.
  int wait(int ms);
  bool running();

private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// The exit code in a wait status (Launched::wait), or -1000 - status when the program did not exit
// (killed by a signal, or still running: status -1).
inline int exit_code(int status)
{
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - status;
}

class UpdaterServices;

class HovlanTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  // Shows the launchers' standard output and error after a failure.
  void TearDown() override;

  // Puts the program and the app pages into <temp>/<name>/ (the program as a copy, or as a hard or
  // symbolic link of the first folder's program when link is "hard" or "soft"); the program's path.
  std::string installLauncher(const std::string &name, const std::string &link = "");
  // Copies the program into an existing folder and installs the app pages there; the program's path.
  static std::string installLauncherIn(const std::string &folder);
  // Installs scapp.zip and the web-process extension (pageext/) into the folder (the install
  // component "pages" of the build).
  static void installPages(const std::string &folder);
  // Runs `cmake --install` of the build into the folder, only the component when one is named; false,
  // with cmake's output in the test's failure, when it fails.
  static bool installBuild(const std::string &folder, const std::string &component = "");
  // Replaces the folder's scapp.zip by the one whose main page carries the test probe, which logs
  // what the page shows (see pageViews).
  static void installProbedPages(const std::string &folder);
  // Puts the stand-in Steam library of the Steam support's tests beside the program, as a game started
  // by Steam has the real one: the launcher then runs from Steam, and the library echoes each call to
  // the launcher's standard error (see steamCalls).
  static void installSteam(const std::string &programPath);
  // Publishes each version of the services' game in turn and installs it into the game folder with the
  // updater program, for the project as named (ASSERT_NO_FATAL_FAILURE).
  static void installGame(UpdaterServices &services, const std::vector<int> &versions,
                          const std::string &project = "game");
  // Puts the launcher, with the app pages that carry the probe, into the services' game folder beside a
  // settings.blk of this text; the program's path.
  static std::string installLauncherWithGame(const UpdaterServices &services, const std::string &settings);
  // env: "NAME=value" entries added to the launcher's environment. Starts once the earlier launchers of
  // the program file have ended (see Launched).
  std::unique_ptr<Launched> start(const std::string &program, const std::vector<std::string> &args = {},
                                  const std::vector<std::string> &env = {});
  // As start, but at once, while launchers of the program file may run: for the tests of what a start
  // does beside a running launcher.
  std::unique_ptr<Launched> startBeside(const std::string &program, const std::vector<std::string> &args = {},
                                        const std::vector<std::string> &env = {});

  // Waits until no process of the test's runtime folder runs the program file (a tresk a launcher's page
  // started, say), before the test reads what that program writes up to its end. Empty then, else which
  // one still runs.
  static std::string waitEnded(const std::string &program, int ms = kTestProgramWaitMs);

  // The dated log files of a launcher folder, sorted by name.
  static std::vector<std::string> logFiles(const std::string &programPath);
  // The text of the log of that process (empty until it exists).
  static std::string logOf(const std::string &programPath, pid_t pid);
  // Waits until the log of that process holds the text.
  static bool waitLog(const std::string &programPath, pid_t pid, const std::string &text, int ms = 20000);
  // What the probed app page of that process has shown so far, from its log (installProbedPages).
  static std::vector<PageView> pageViews(const std::string &programPath, pid_t pid);
  // Waits until the views the probed app page of that process has logged pass the test; last gets
  // the last view read (the latest one when the test passed), for screenshotOf.
  static bool waitViews(const std::string &programPath, pid_t pid,
                        const std::function<bool(const std::vector<PageView> &)> &test, PageView &last,
                        int ms = kTestProgramWaitMs);
  // The text of the self-updater's logs in the launcher folder.
  static std::string selfUpdaterLogs(const std::string &folder);
  // The launchers' standard output and error (every log line is copied there as it is written).
  std::string output() const;
  // The calls the stand-in Steam library of that process made, in order, from output().
  std::vector<std::string> steamCalls(pid_t pid) const;

  // The mapped top-level window of the process (0 while there is none).
  static unsigned long windowOf(pid_t pid);
  // Waits for that window, by default as long as a program's start may take: the first window of a
  // launcher (or of the program of a box) ends its start, which a loaded machine stretches well past
  // 20 s (the program's own start-up, GTK's and WebKit's come first).
  static unsigned long waitWindow(pid_t pid, int ms = kTestProgramWaitMs);
  // xprop's answer for the property of the window.
  static std::string xprop(unsigned long window, const std::string &property);
  // Asks the window to close, as the window manager's close button does.
  static void closeWindow(unsigned long window);
  // Gives the window the keyboard focus and types the keys (xdotool names: "Tab", "shift+Tab",
  // "space"), as a person at the keyboard would; false when xdotool fails.
  static bool pressKeys(unsigned long window, const std::vector<std::string> &keys);
  // Saves the whole screen, as the server shows it, as <name>.png in the screenshot folder.
  static bool screenshot(const std::string &name);
  // The mean grey level of a PNG from 0 (black) to 1 (white); 1 when it cannot be read.
  static double meanGrey(const std::string &png);
  // Takes the screenshot (as screenshot does) again until the app page shows on it, and keeps the last
  // one: the app page is dark, a screen showing its window unpainted stays far lighter. False when
  // the page was not painted within ms (by default the bound of a program's start: a loaded machine
  // may take that long to start the web process and paint).
  static bool screenshotPainted(const std::string &name, int ms = kTestProgramWaitMs);
  // Waits until the screen shows the window's inside in more than one colour: its page has been
  // painted (a page whose script has run may not be on the screen yet).
  static bool waitDrawn(unsigned long window, int ms = kTestProgramWaitMs);
  // Waits until the screen shows the window with that view of its probed page or a later one (the
  // marker the probe shows with the view, see pageView.h), then saves the screen as screenshot does:
  // the picture shows what the view reports. The screen shows a change of the page some time after
  // the page made it (the web process paints, then the program draws into the window), and a loaded
  // machine takes seconds. Fails naming the view when no such frame came within ms; nothing is saved
  // then (a picture of an earlier run is removed first).
  static ::testing::AssertionResult screenshotOf(unsigned long window, const PageView &view,
                                                 const std::string &name, int ms = kTestProgramWaitMs);

  // The user's folders of the test (all below temp_).
  std::string homeFolder() const { return temp_.file("home"); }
  std::string dataFolder() const { return temp_.file("data"); }
  std::string configFolder() const { return temp_.file("config"); }

  TestTempDir temp_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// The first line the download job logs once the app page has asked for it: the page's start-up
// script has run by then.
inline const std::string kDownloadJobLine = "[libupdater] Started updater";

// A launcher's settings.blk for the updater services' game: its project, no DHT nor uTP, seeding on
// for the given seconds of a background run.
inline std::string settings_seeding(int seconds)
{
  return "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n  seed:b=yes\n"
         "  bg_seed_seconds:i=" +
         std::to_string(seconds) + "\n}\n";
}

// The processes running the program file (their /proc/<pid>/exe names it).
std::vector<pid_t> processes_of(const std::string &program);

// The text of the agent logs in the agent folder's .vnagent_log, oldest first; an agent writes out
// its log as it ends.
std::string agent_logs(const std::string &agentFolder);

// The screenshot folder of the tests (the build folder).
std::string screenshot_path(const std::string &name);

// The arguments of `unshare` that run the command (a program and its arguments) with the folder
// read-only for it alone: a read-only bind mount of the folder on itself, in a mount namespace of its
// own. The command runs as the process unshare starts (exec), so a Launched of "unshare" is the program.
std::vector<std::string> read_only_folder_command(const std::string &folder,
                                                  const std::vector<std::string> &command);
