// The launcher program crashing on the virtual X server: the dump in the log folder and the report the
// recording sender gets, the question box shown by the question child (screenshot) and answered by a key
// press; Yes restarts the launcher from its folder (whose path has blanks) with exactly "--no-check" and
// the DMM pair, Escape and the No button end it without a restart. The DMM token is in neither the
// dump nor the environment block of the crashed or the restarted launcher. A crashed launcher killed
// while its question is up takes the question with it. A page that stops pinging the watchdog after
// its first ping is a hang: a hang report, and the same question.
#include "hovlanFixture.h"

#include "prog/gameLibs/breakpad/binder/binderTestSupport.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/net/TestChildProcess.h"
#include "support/testWait.h"
#include "testPaths.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::vector<std::string> command_line(pid_t pid)
{
  return split_nul(read_whole("/proc/" + std::to_string(pid) + "/cmdline"));
}

// The process whose command line is exactly argv; 0 when there is none. A child the process has
// forked carries the same command line until it runs its own program (the launcher starts its page's
// processes so): the process sought is the one whose parent does not carry it.
pid_t find_process(const std::vector<std::string> &argv)
{
  pid_t found = 0;
  if (DIR *d = opendir("/proc"))
  {
    while (dirent *e = readdir(d))
    {
      const pid_t pid = pid_t(atoi(e->d_name));
      if (pid > 0 && command_line(pid) == argv && command_line(testParentOf(pid)) != argv) found = pid;
    }
    closedir(d);
  }
  return found;
}

pid_t wait_process(const std::vector<std::string> &argv, int ms)
{
  pid_t pid = 0;
  testWaitFor(ms, [&] { return (pid = find_process(argv)) != 0; });
  return pid;
}

// The DMM pair the crashed launcher starts with.
const std::string kDmmToken = "one-time-7f3a9c";

// The environment block of a process, as other processes of the user can read it.
std::string environ_block(pid_t pid)
{
  return read_whole("/proc/" + std::to_string(pid) + "/environ");
}

// A started launcher that is not our child (the restart): killed when the object goes.
struct Stray
{
  pid_t pid = 0;
  ~Stray()
  {
    if (pid > 0) kill(pid, SIGKILL);
  }
};

class HovlanCrashTest : public HovlanTest
{
protected:
  // Installs the launcher in "dir with blanks" with the recording sender beside it and starts it with
  // the DMM pair (and env) in its environment; waits for its window and its page's first ping.
  void startLauncher(const std::vector<std::string> &env = {})
  {
    program_ = installLauncher("dir with blanks");
    ASSERT_EQ(symlink(kDumpsendStub, (temp_.file("dir with blanks") + "/dumpsend").c_str()), 0);
    std::vector<std::string> environment{"VN_DUMPSEND_RECORD=" + temp_.file("sender.rec"),
                                         "VORNAK_CRASH_SUBMIT_URL=http://127.0.0.1:9/submit",
                                         "DMM_USER_ID=4242", "DMM_TOKEN=" + kDmmToken};
    environment.insert(environment.end(), env.begin(), env.end());
    launcher_ = std::make_unique<Launched>(program_, std::vector<std::string>{}, temp_.file("output.txt"),
                                           environment);
    ASSERT_NE(waitWindow(launcher_->pid()), 0u);
    // The app page asks for the download right after its first ping.
    ASSERT_TRUE(waitLog(program_, launcher_->pid(), kDownloadJobLine));
    EXPECT_EQ(environ_block(launcher_->pid()).find(kDmmToken), std::string::npos);
  }

  // Crashes the launcher's UI thread and waits for the question box, shown and drawn, as a person
  // sees it before answering; its window.
  unsigned long crashAndWaitQuestion()
  {
    EXPECT_EQ(syscall(SYS_tgkill, launcher_->pid(), launcher_->pid(), SIGSEGV), 0);
    question_ = wait_process({program_, "--crash-question", std::to_string(launcher_->pid())}, 20000);
    EXPECT_NE(question_, 0) << "no question child";
    const unsigned long box = question_ ? waitWindow(question_) : 0;
    EXPECT_NE(box, 0u) << "the question child shows no window";
    if (box)
    {
      EXPECT_TRUE(waitDrawn(box)) << "the question box was not drawn";
    }
    return box;
  }

  // Crashes the launcher and answers the question with the keys, which do not mean Yes: the launcher
  // logs the answer and ends with 1, and nothing starts.
  void answerNo(const std::vector<std::string> &keys, int answer)
  {
    startLauncher();
    const unsigned long box = crashAndWaitQuestion();
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(pressKeys(box, keys));
    const int status = launcher_->wait(30000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(find_process({program_, "--no-check"}), 0);
    EXPECT_EQ(dumps().size(), 1u);
    const std::string log = logOf(program_, launcher_->pid());
    EXPECT_NE(log.find("Crash question answered " + std::to_string(answer)), std::string::npos) << log;
    EXPECT_EQ(log.find("Trying to run new launcher instance..."), std::string::npos);
  }

  std::vector<std::string> dumps() const
  {
    return files_with_suffix(temp_.file("dir with blanks") + "/.launcher_log", ".dmp");
  }

  std::string program_;
  std::unique_ptr<Launched> launcher_;
  pid_t question_ = 0;
};
} // namespace

TEST_F(HovlanCrashTest, crashIsReportedAndYesRestartsTheLauncher)
{
  startLauncher();
  const unsigned long box = crashAndWaitQuestion();
  ASSERT_NE(box, 0u);
  const std::string shot = screenshot_path("hovlan-crash-question");
  EXPECT_EQ(system(("import -window root " + shot).c_str()), 0);
  // Yes is the default button.
  EXPECT_EQ(system(("xdotool windowactivate --sync " + std::to_string(box) + " key Return").c_str()), 0);

  const int status = launcher_->wait(30000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  Stray restarted;
  restarted.pid = wait_process({program_, "--no-check"}, 20000);
  ASSERT_NE(restarted.pid, 0) << "no restarted launcher";
  // The restart got the pair through its environment, and took the token out of it at once.
  EXPECT_TRUE(waitLog(program_, restarted.pid, "DMM auth of viewer_id 4242 found and will be used"));
  EXPECT_EQ(environ_block(restarted.pid).find(kDmmToken), std::string::npos);
  EXPECT_EQ(getsid(restarted.pid), restarted.pid) << "the restart leads a session of its own";

  ASSERT_EQ(dumps().size(), 1u);
  // The dump holds the crashed thread's stack, and the environment block lies at the top of the main
  // thread's stack.
  EXPECT_EQ(test_files::read_file(dumps()[0]).find(kDmmToken), std::string::npos);
  // The debugger reads the dump: the signal hit the UI thread in the window's main loop.
  const std::string lldb = lldb_on_dump(dumps()[0], {"bt"}, temp_.file("lldb.txt"));
  EXPECT_NE(lldb.find("hovlan`WebPageHost::run"), std::string::npos) << lldb;
  const std::vector<std::string> args = wait_sender_record(temp_.file("sender.rec"));
  EXPECT_EQ(sender_value(args, "ProductName"), "Hovlan");
  EXPECT_EQ(sender_value(args, "Version"), "1.2.3.4");
  EXPECT_EQ(sender_value(args, "Hang"), "0");
  EXPECT_EQ(sender_value(args, "useragent"), "HOVLAN");
  const std::string log = logOf(program_, launcher_->pid());
  for (const std::string &line : {std::string("Trying to run new launcher instance..."),
                                  "Executing: \"" + program_ + "\" --no-check", std::string("New launcher instance was launched")})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(HovlanCrashTest, escapeClosesTheQuestionAndNothingStarts)
{
  answerNo({"Escape"}, 0); // the box closed without a button
}

TEST_F(HovlanCrashTest, theNoButtonEndsTheLauncherAndNothingStarts)
{
  answerNo({"Tab", "space"}, 2); // Tab moves from Yes, the default, to No, the second button
}

TEST_F(HovlanCrashTest, aLauncherKilledWhileItAsksTakesItsQuestionAway)
{
  startLauncher();
  const unsigned long box = crashAndWaitQuestion();
  ASSERT_NE(box, 0u);
  // Killed by whoever meant it to end (a person, a logout): nobody is left to act on an answer.
  ASSERT_EQ(kill(launcher_->pid(), SIGKILL), 0);
  EXPECT_TRUE(WIFSIGNALED(launcher_->wait(kTestWaitMs)));
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return windowOf(question_) == 0; })) << "the question stays";
  EXPECT_TRUE(testWaitFor(
      kTestWaitMs,
      [&] {
        return find_process({program_, "--crash-question", std::to_string(launcher_->pid())}) == 0;
      }))
      << "the question child runs on";
  EXPECT_EQ(find_process({program_, "--no-check"}), 0) << "a launcher was started";
  EXPECT_NE(output().find("The crashed launcher " + std::to_string(launcher_->pid()) +
                          " has gone: its question closes"),
            std::string::npos)
      << output();
}

TEST_F(HovlanCrashTest, aPageThatStopsPingingAfterItsFirstPingIsAHang)
{
  // The watchdog's limit shortened to 10 s; the page pings every 5 s.
  startLauncher({"VORNAK_TEST_WATCHDOG_MS=10000"});
  // The page has come and pinged; now its web process stops, and with it the pings. The UI loop runs
  // on, but keeps the watchdog quiet only until a page's first ping.
  const std::vector<pid_t> web = testChildProcesses(launcher_->pid(), "WebKitWebProces");
  ASSERT_FALSE(web.empty());
  // Stopped, they would stay for good: they go with the test.
  struct Killed
  {
    const std::vector<pid_t> &pids;
    ~Killed()
    {
      for (pid_t pid : pids) kill(pid, SIGKILL);
    }
  } killed{web};
  for (pid_t pid : web) ASSERT_EQ(kill(pid, SIGSTOP), 0);

  question_ = wait_process({program_, "--crash-question", std::to_string(launcher_->pid())}, kTestProgramWaitMs);
  ASSERT_NE(question_, 0) << "no question child\n" << logOf(program_, launcher_->pid());
  const unsigned long box = waitWindow(question_);
  ASSERT_NE(box, 0u) << "the question child shows no window";
  ASSERT_TRUE(waitDrawn(box));
  EXPECT_TRUE(pressKeys(box, {"Escape"}));
  EXPECT_EQ(exit_code(launcher_->wait(30000)), 1);
  ASSERT_EQ(dumps().size(), 1u);
  EXPECT_EQ(sender_value(wait_sender_record(temp_.file("sender.rec")), "Hang"), "1");
  const std::string log = logOf(program_, launcher_->pid());
  EXPECT_NE(log.find("Watchdog hasn't been pinged for"), std::string::npos) << log;
  EXPECT_NE(log.find("Crash question answered 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("The launcher's page has not pinged"), std::string::npos) << log;
}
