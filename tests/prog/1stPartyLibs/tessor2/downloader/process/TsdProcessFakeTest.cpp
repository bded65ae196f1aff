// The process functions over a fake system layer: failures the real system rarely shows on demand.
#include "tessor2/downloader/tsdProcess.h"

#include "prog/1stPartyLibs/tessor2/downloader/tsdFakeSystem.h"
#include "support/net/TestTempDir.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <fstream>

namespace
{
// No test here creates this folder or starts a program in it, so a match has to come from
// comparing this path with the image paths that the fake system reports.
const std::string kGame = "/vn-no-such-root/game";

// The display value decides how a stop treats the process, as the stop cases further down show: 1
// has a main window, 0 has none, and -1 is an environment that cannot be read, which ends up like
// 0 there.
FakeSystem::Process running(const std::string &exe, int display = 0)
{
  FakeSystem::Process p;
  p.exe = exe;
  p.display = display;
  return p;
}
} // namespace

// Pids 11 to 13 fail with three different errors and sit between two readable copies of one
// program, so a search that gave up at the first unreadable process would miss pid 14.
TEST(TsdProcessFakeTest, unreadableProcessesAreSkippedAndOnlyOddFailuresLogged)
{
  FakeSystem fake;
  fake.processes[10] = running(kGame + "/a");
  FakeSystem::Process gone, foreign, broken;
  gone.exeError = ENOENT;
  foreign.exeError = EACCES;
  broken.exeError = EIO;
  fake.processes[11] = gone;
  fake.processes[12] = foreign;
  fake.processes[13] = broken;
  fake.processes[14] = running(kGame + "/a");
  fake.processes[15] = running("/usr/bin/other");
  FakeSystemScope scope(fake);

  TsLogCapture log;
  EXPECT_EQ(tsdFindRunningProcess(kGame + "/a"), 14); // the later of two copies
  // ENOENT and EACCES are passed over silently; EIO on process 13 is the one failure that is
  // logged, as error 1117. The check comes before the folder search so that it covers a single
  // call.
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Couldn't get command line for process 13, error 1117"});
  std::vector<TsdProcessInfo> found;
  ASSERT_TRUE(tsdFindProcessesUnder(kGame, found));
  // Pid 15 runs outside kGame and 11 to 13 have no readable image, which leaves 10 and 14,
  // expected in rising pid order.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].pid, 10);
  EXPECT_EQ(found[1].pid, 14);
  // A process image is a system path: another spelling of it names another file.
  EXPECT_EQ(tsdFindRunningProcess("/VN-no-such-root/GAME/a"), 0);

  // When the listing itself fails, the search for one program answers 0, just as for "not found",
  // while the folder search returns false. Each call logs its own line, hence two equal ones.
  fake.listFails = true;
  log.clear();
  EXPECT_EQ(tsdFindRunningProcess(kGame + "/a"), 0);
  EXPECT_FALSE(tsdFindProcessesUnder(kGame, found));
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"Couldn't get process snapshot, error 5",
                                                   "Couldn't get process snapshot, error 5"}));
}

TEST(TsdProcessFakeTest, imagesMatchAFolderOrAProgramByteForByte)
{
  // Each image runs as one process; the game folder is kGame, the program kGame + "/bin/game".
  struct Case
  {
    const char *what;
    std::string image;
    bool under;   // found running below the game folder
    bool program; // found as the running program
  };
  // A plain prefix test would not pass: kGame + "2/bin/game" starts with the text of kGame, but
  // the next character is 2 and not a slash, so it lies outside the folder.
  const Case cases[] = {
      {"the program itself", kGame + "/bin/game", true, true},
      {"another program of the folder", kGame + "/tool", true, false},
      {"a folder whose name differs in letter case", "/vn-no-such-root/GAME/bin/game", false, false},
      {"the program spelt in other letter case", kGame + "/bin/GAME", true, false},
      {"a folder whose name holds a backslash", "/vn-no-such-root/game\\bin/game", false, false},
      {"a sibling whose name begins alike", kGame + "2/bin/game", false, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FakeSystem fake;
    fake.processes[31] = running(c.image);
    // The scope is declared after the fake it refers to, so it is destroyed first and the fake
    // outlives it.
    FakeSystemScope scope(fake);
    std::vector<TsdProcessInfo> found;
    ASSERT_TRUE(tsdFindProcessesUnder(kGame, found));
    EXPECT_EQ(found.size(), c.under ? 1u : 0u);
    EXPECT_EQ(tsdFindRunningProcess(kGame + "/bin/game"), c.program ? 31 : 0);
  }
  // The folder whose name holds the backslash finds only its own programs.
  FakeSystem fake;
  // Were the backslash taken as a separator, both images would read /vn-no-such-root/game/bin/game
  // and the search below would return 41 and 42.
  fake.processes[41] = running("/vn-no-such-root/game\\bin/game");
  fake.processes[42] = running(kGame + "/bin/game");
  FakeSystemScope scope(fake);
  std::vector<TsdProcessInfo> found;
  ASSERT_TRUE(tsdFindProcessesUnder("/vn-no-such-root/game\\bin", found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, 41);
}

TEST(TsdProcessFakeTest, stopReportsEveryWayItCanFail)
{
  struct Case
  {
    const char *what;
    FakeSystem::Process process;
    // Passed on as the second argument of tsdStopProcess; it matters for processes without a main
    // window, which are otherwise not signalled.
    bool terminateWithoutWindow;
    bool ok;
    std::vector<std::string> lines;
    std::vector<int> signals;
  };
  auto make = [](int display, bool opens, bool endsOnTerm, bool endsOnKill, bool killFails)
  {
    FakeSystem::Process p = running(kGame + "/x", display);
    p.opens = opens;
    p.endsOnTerm = endsOnTerm;
    p.endsOnKill = endsOnKill;
    p.killFails = killFails;
    return p;
  };
  const std::string window = "Process 7 main window found, sending close message";
  // A process with a window gets SIGTERM first, and SIGKILL follows if it does not end. A refused
  // SIGKILL is not recorded, so "kill refused" lists SIGTERM alone. Without a window there is no
  // close request: the flag leads straight to SIGKILL, and without the flag the call succeeds with
  // no signal sent.
  const Case cases[] = {
      {"cannot open",
       make(1, false, true, true, false),
       true,
       false,
       {"Couldn't open process 7 for killing"},
       {}},
      {"closes",
       make(1, true, true, true, false),
       false,
       true,
       {window, "Process 7 has been stopped"},
       {SIGTERM}},
      {"killed",
       make(1, true, false, true, false),
       false,
       true,
       {window, "Process 7 has been terminated"},
       {SIGTERM, SIGKILL}},
      {"kill refused",
       make(1, true, false, true, true),
       false,
       false,
       {window, "Couldn't terminate process 7, error 5"},
       {SIGTERM}},
      {"survives kill",
       make(0, true, false, false, false),
       true,
       false,
       {"Process 7 is still running after termination"},
       {SIGKILL}},
      {"windowless left alone",
       make(0, true, false, false, false),
       false,
       true,
       {"Process 7 has been stopped"},
       {}},
      {"environment unreadable",
       make(-1, true, true, true, false),
       false,
       true,
       {"Process 7 has been stopped"},
       {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FakeSystem fake;
    fake.processes[7] = c.process;
    FakeSystemScope scope(fake);
    TsLogCapture log;
    EXPECT_EQ(tsdStopProcess(7, c.terminateWithoutWindow), c.ok);
    EXPECT_EQ(log.calls(), c.lines);
    EXPECT_EQ(fake.processes[7].signals, c.signals);
  }
}

TEST(TsdProcessFakeTest, lockerReportCoversUnreadableProcessesAndListingFailure)
{
  TestTempDir dir;
  const std::string locked = dir.file("locked");
  // The file has to exist, because a missing one ends the report with a registration error before
  // any process is named.
  std::ofstream(locked) << "x";
  FakeSystem fake;
  FakeSystem::Process foreign;
  foreign.name = "stranger";
  foreign.display = -1;
  foreign.exeError = EACCES;
  foreign.holdsFile = true;
  fake.processes[21] = foreign;
  // Having this test program's own path as its image is what makes process 22 a twin, and display
  // 0 makes it a windowless one that the report tries to stop. Since it does not open, the report
  // ends with the failed kill.
  FakeSystem::Process twin = running(tsGetExePath(), 0);
  twin.name = "twin";
  twin.holdsFile = true;
  twin.opens = false;
  fake.processes[22] = twin;
  FakeSystemScope scope(fake);

  TsLogCapture log;
  tsdLogFileLockers(locked);
  EXPECT_EQ(log.calls(),
            (std::vector<std::string>{
                "2 blockers of " + locked, "Application type: 0", "Application name: stranger",
                "Couldn't open process 21 for command line reading, error 5", "Application type: 5",
                "Application name: twin", "Application path: " + tsGetExePath(),
                "An our zombie twin detected", "Couldn't open process 22 for killing"}));

  fake.listFails = true;
  log.clear();
  tsdLogFileLockers(locked);
  EXPECT_EQ(log.calls(), std::vector<std::string>{"RmGetList error 5"});

  // A program whose path differs from this one's only in letter case is another program: never stopped.
  fake.listFails = false;
  std::string other = tsGetExePath();
  for (char &c : other) c = char(toupper((unsigned char)c));
  // If the path held no lower-case letter, the changed copy would equal the original and the
  // checks below would test the twin again.
  ASSERT_NE(other, tsGetExePath());
  fake.processes.erase(21);
  fake.processes[22].exe = other;
  // The process must open now, otherwise a mistaken stop would be refused and leave the signal
  // list empty all the same.
  fake.processes[22].opens = true;
  log.clear();
  tsdLogFileLockers(locked);
  EXPECT_FALSE(log.contains("An our zombie twin detected"));
  EXPECT_TRUE(fake.processes[22].signals.empty());
}
