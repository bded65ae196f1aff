#include "pravel/handover.h"

#include "pravelTestSupport.h"

#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsThread.h"

#include <cctype>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using pravel::state;

namespace
{
class HandoverTest : public PravelTest
{
protected:
  // A stand-in launcher at the relative path, made the launcher executable.
  std::string standInLauncher(const std::string &relPath, const std::string &extra = "")
  {
    const std::string path = file(relPath);
    tsCreateFolderTree(tsPathGetParent(path));
    write_stand_in(path, extra);
    // The state holds the path relative to the launcher folder, while the returned path is the
    // full one that the started program should see as its first argument.
    state().execPath = relPath;
    return path;
  }

  // Finds text anywhere within a line, for messages that go on with a path or other text the test
  // does not spell out, and to prove that a secret appears in no line at all.
  bool logMentions(const std::string &text)
  {
    for (const std::string &line : log_.calls())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// Reads one byte from fd within the time-out; -1 when none came.
int read_byte(int fd, int timeout_ms)
{
  pollfd p{fd, POLLIN, 0};
  unsigned char b;
  // A closed pipe also wakes poll, but read then returns 0, so a writer that died without a word
  // gives -1 just as a time-out does.
  if (poll(&p, 1, timeout_ms) != 1 || read(fd, &b, 1) != 1) return -1;
  return b;
}
} // namespace

TEST_F(HandoverTest, restartedLauncherGetsItsSwitchesAndCredentialsInTheEnvironment)
{
  // The test's own environment already holds a token, so the check of rec.env below proves that
  // the launcher gets the one from the state instead.
  ScopedEnv inherited("DMM_TOKEN", "inherited-token");
  const std::string launcher = standInLauncher("bin/hovlan");
  state().background = true;
  state().viewerId = "4711";
  state().oneTimeToken = "SECRET";
  ASSERT_TRUE(pravel::run_gui_app());
  // The handle of the started process is kept, as wait_for_gui_app() needs it later.
  EXPECT_TRUE(state().launcherProcess.valid());

  StandInRecord rec;
  ASSERT_TRUE(read_record(launcher, rec));
  EXPECT_EQ(rec.argv, (std::vector<std::string>{launcher, "-dontrunpravel", "-background", "-currentdir",
                                                folder_.path()}));
  EXPECT_EQ(rec.cwd, file("bin")); // the executable's own folder
  EXPECT_EQ(rec.env, (std::map<std::string, std::string>{{"DMM_USER_ID", "4711"}, {"DMM_TOKEN", "SECRET"}}));
  // The command line is logged with its switches. The credentials go through the environment and
  // must not show up in the log.
  EXPECT_TRUE(logMentions("Trying to execute \"" + launcher + "\" -dontrunpravel -background -currentdir "));
  EXPECT_FALSE(logMentions("SECRET"));
}

TEST_F(HandoverTest, credentialsTravelOnlyAsAPair)
{
  ScopedEnv inherited("DMM_USER_ID", "inherited-id");
  const std::string launcher = standInLauncher("hovlan");
  // Only the id is set and the token stays out, so there is no pair to hand on. The inherited
  // DMM_USER_ID must be removed as well, or the launcher would get an id without its token.
  state().viewerId = "4711";
  ASSERT_TRUE(pravel::run_gui_app());
  StandInRecord rec;
  ASSERT_TRUE(read_record(launcher, rec));
  EXPECT_EQ(rec.argv, (std::vector<std::string>{launcher, "-dontrunpravel", "-currentdir", folder_.path()}));
  EXPECT_TRUE(rec.env.empty()); // neither the half pair nor the inherited value
  EXPECT_EQ(rec.cwd, folder_.path());
}

// Three failures, each with its own message: no launcher path in the state, a path where no
// program is, and an empty path given to execute() directly.
TEST_F(HandoverTest, launcherThatCannotStartIsReported)
{
  EXPECT_FALSE(pravel::run_gui_app());
  EXPECT_TRUE(log_.contains("Couldn't run gui app: path to executable is unknown"));
  state().execPath = "missing";
  EXPECT_FALSE(pravel::run_gui_app());
  EXPECT_TRUE(logMentions("Couldn't execute \"" + file("missing") + "\" -dontrunpravel -currentdir "));
  EXPECT_FALSE(state().launcherProcess.valid());
  EXPECT_FALSE(pravel::execute("", {}));
  EXPECT_TRUE(log_.contains("pravel::execute: no path provided"));
}

TEST_F(HandoverTest, postInstallInstanceGetsTheTokensInOrderAndCredentialsAside)
{
  write_stand_in(state().exePath);
  // The two credential tokens sit among the others to show that they are taken out of the
  // arguments without disturbing the order. "my launcher" must arrive as one argument and the
  // empty token must survive as an empty argument; -postinstall is added at the end.
  state().tokens = {"-appid", "game", "/viewer_id=7", "-execpath", "my launcher", "/onetime_token=SECRET",
                    ""};
  state().viewerId = "7";
  state().oneTimeToken = "SECRET";
  ASSERT_TRUE(pravel::run_post_install_instance());
  StandInRecord rec;
  ASSERT_TRUE(read_record(state().exePath, rec));
  EXPECT_EQ(rec.argv, (std::vector<std::string>{state().exePath, "-appid", "game", "-execpath", "my launcher",
                                                "", "-postinstall"}));
  EXPECT_EQ(rec.env, (std::map<std::string, std::string>{{"DMM_USER_ID", "7"}, {"DMM_TOKEN", "SECRET"}}));
  EXPECT_FALSE(logMentions("SECRET"));
}

TEST_F(HandoverTest, markerFiles)
{
  ASSERT_TRUE(pravel::notify_gui_restart());
  ASSERT_TRUE(pravel::notify_gui_failure());
  // The markers carry no data, so their being there is the whole message.
  EXPECT_EQ(tsGetFileSize(file("launcher_restart.rq")), 0);
  EXPECT_EQ(tsGetFileSize(file("pravel.failed")), 0);

  // The result has three values: 1 when the file was removed, 2 when there was none and 0 when it
  // could not be removed. Both 1 and 2 leave no request behind.
  EXPECT_EQ(pravel::remove_restart_request(), 1);
  EXPECT_TRUE(log_.contains("Removed file: launcher_restart.rq"));
  EXPECT_FALSE(tsPathExists(file("launcher_restart.rq")));
  EXPECT_EQ(pravel::remove_restart_request(), 2);
  EXPECT_TRUE(log_.contains("File launcher_restart.rq does not exist"));

  // Something that is not a file stands in the way.
  ASSERT_TRUE(tsMakeFolder(file("launcher_restart.rq")));
  EXPECT_EQ(pravel::remove_restart_request(), 0);
  EXPECT_TRUE(log_.contains("Failed to remove file: launcher_restart.rq"));
  EXPECT_FALSE(pravel::notify_gui_restart());
  EXPECT_TRUE(log_.contains("Failed to create file: " + file("launcher_restart.rq")));
}

TEST_F(HandoverTest, parentLauncherIsWaitedFor)
{
  // The test program plays both parts: a child "launcher" (its image is this program, made the launcher
  // executable) starts a grandchild "self-updater" that waits for it.
  const std::string self = tsGetExePath();
  // Folder and file name of this very program, so that the forked child, which runs the same
  // image, passes for the launcher.
  state().launcherFolder = tsPathGetParent(self);
  state().execPath = tsPathGetFileName(self);
  const std::string ended = file("launcher-ended");
  int toLauncher[2], toTest[2];
  // One pipe tells the launcher that the updater has opened it, the other brings the updater's
  // verdict to the test.
  ASSERT_EQ(pipe2(toLauncher, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(toTest, O_CLOEXEC), 0);

  pid_t launcher = fork();
  ASSERT_GE(launcher, 0);
  if (launcher == 0)
  {
    // The second fork makes the child the updater's parent, which is the process
    // open_parent_gui_process() looks at.
    pid_t updater = fork();
    if (updater == 0)
    {
      // SIGALRM ends an updater whose wait never returns, so that a failing test leaves no process
      // behind.
      alarm(20);
      // The verdict: 3 when the parent was not taken for the launcher, 2 when the wait failed,
      // came back too early or left the handle open, 0 when all went well.
      unsigned char result = 3;
      if (pravel::open_parent_gui_process())
      {
        unsigned char opened = 1;
        (void)!write(toLauncher[1], &opened, 1);
        bool waited = pravel::wait_for_gui_app();
        // Waited until the launcher had finished: its last act is visible.
        result = waited && access(ended.c_str(), F_OK) == 0 && !state().launcherProcess.valid() ? 0 : 2;
      }
      (void)!write(toTest[1], &result, 1);
      // Both forked processes leave by _exit, so the exit handlers and static destructors of the
      // test program do not run in its copies.
      _exit(0);
    }
    // Quit only once the self-updater holds the handle, and leave a trace as the last act.
    if (read_byte(toLauncher[0], 10000) == 1)
    {
      // Keeps the launcher alive for another 100 ms after the signal. A wait that returned at once
      // would then find no trace file and report 2.
      usleep(100000);
      close(open(ended.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
    _exit(0);
  }
  // With the test's own copy of the write end closed, the read below sees the end of the pipe once
  // both children are gone, instead of running into the 15 second time-out.
  close(toTest[1]);
  EXPECT_EQ(read_byte(toTest[0], 15000), 0);
  testWaitChild(launcher);
  close(toTest[0]);
  close(toLauncher[0]);
  close(toLauncher[1]);
}

TEST_F(HandoverTest, processYoungerThanUsIsNotTheParent)
{
  // A process with the launcher's image but started after us holds a reused id.
  state().launcherFolder = "/usr/bin";
  state().execPath = "sleep";
  pid_t pid;
  char *argv[] = {const_cast<char *>("/usr/bin/sleep"), const_cast<char *>("30"), nullptr};
  // Spawned from here, the process is sure to have started later than the test program. Image and
  // folder match, so the start time is the one thing that can rule it out.
  ASSERT_EQ(posix_spawn(&pid, "/usr/bin/sleep", nullptr, nullptr, argv, environ), 0);
  EXPECT_FALSE(pravel::open_gui_process(pid));
  EXPECT_TRUE(log_.contains(
      "Warning: Parent process not found. The process with the same pid has incorrect start time"));
  EXPECT_FALSE(state().launcherProcess.valid());
  // The refused process is still a child of the test, so it is killed and then reaped to leave no
  // zombie.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(HandoverTest, parentThatIsNotTheLauncherIsNotWaitedFor)
{
  EXPECT_FALSE(pravel::open_parent_gui_process()); // no launcher executable known: no check, no line
  EXPECT_TRUE(log_.calls().empty());

  state().execPath = "hovlan";
  EXPECT_FALSE(pravel::open_parent_gui_process());
  EXPECT_TRUE(logMentions("The parent process is not our main app, so we shouldn't wait for it quit: "));
  EXPECT_FALSE(pravel::wait_for_gui_app());
  EXPECT_TRUE(log_.contains("Failed to obtain gui app process handle"));
  // This number lies above the highest process id Linux hands out, so no process can have it.
  EXPECT_FALSE(pravel::open_gui_process(999999999));
  EXPECT_TRUE(log_.contains("Warning: Parent process not found"));
}

TEST_F(HandoverTest, aParentRunningAFileOfAnotherLetterCaseIsNotTheLauncher)
{
  // The launcher named in other letter case, beside the parent's program: another file.
  char image[4096];
  // readlink does not end the text with a zero; the byte held back by sizeof(image) - 1 leaves
  // room to add it.
  const ssize_t n = readlink(("/proc/" + std::to_string(getppid()) + "/exe").c_str(), image, sizeof(image) - 1);
  ASSERT_GT(n, 0);
  image[n] = 0;
  std::string upper = tsSysPathGetFileName(image);
  for (char &c : upper) c = char(toupper((unsigned char)c));
  if (upper == tsSysPathGetFileName(image)) GTEST_SKIP() << "the parent's program has no letters to change";
  // Folder and letters agree with the parent's program and only the case differs, so a comparison
  // that ignores case would wrongly accept the parent.
  state().launcherFolder = tsSysPathGetParent(image);
  state().execPath = upper;
  EXPECT_FALSE(pravel::open_parent_gui_process());
  EXPECT_TRUE(logMentions("The parent process is not our main app, so we shouldn't wait for it quit: "));
  EXPECT_FALSE(state().launcherProcess.valid());
}

TEST_F(HandoverTest, waitForAStartedLauncherEndsWithItOrWithTheStopEvent)
{
  // The first launcher lives for a short while and ends by itself: the wait succeeds and gives up
  // the handle.
  standInLauncher("hovlan", "sleep 0.2");
  ASSERT_TRUE(pravel::run_gui_app());
  EXPECT_TRUE(pravel::wait_for_gui_app());
  EXPECT_FALSE(state().launcherProcess.valid());

  standInLauncher("hovlan", "exec sleep 30"); // exec: the kill below ends it, not a shell
  ASSERT_TRUE(pravel::run_gui_app());
  // Taken before the wait, because the test has to end this process itself whatever the wait does
  // with the handle.
  pid_t pid = state().launcherProcess.pid();
  TsEvent stop;
  // Set before the wait starts, so the wait must come back false while the launcher still has most
  // of its 30 seconds to run.
  stop.set();
  EXPECT_FALSE(pravel::wait_for_gui_app(&stop));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}
