// Finding, stopping and naming real child processes started from a temporary game folder.
#include "tessor2/downloader/tsdProcess.h"

#include "childProcess.h"
#include "support/net/TestTempDir.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// A game folder holding a copy of this test program as its executable.
class GameFolder
{
public:
  explicit GameFolder(const std::string &exeName = "gamebin", const std::string &folder = "game")
  {
    root_ = tsGetDevicePath(dir_.file(folder)); // as the system reports process images
    exe_ = root_ + "/bin/" + exeName;
    // A failed copy is only recorded here, since gtest's fatal assertions cannot be used in a
    // constructor; the test then stops at its ready() check, as the child cannot be started.
    EXPECT_TRUE(tsCopyFile(tsGetExePath(), exe_, true));
  }
  const std::string &root() const { return root_; }
  const std::string &exe() const { return exe_; }
  std::string file(const std::string &name) const { return root_ + "/" + name; }

private:
  TestTempDir dir_;
  std::string root_;
  std::string exe_;
};

// The format must hold exactly one %d. Text beyond 255 characters would be cut off, which the
// short log lines used here do not reach.
std::string line(const char *format, int pid)
{
  char buf[256];
  std::snprintf(buf, sizeof(buf), format, pid);
  return buf;
}

bool contains(const std::vector<TsdProcessInfo> &list, int pid)
{
  for (const TsdProcessInfo &p : list)
    if (p.pid == pid) return true;
  return false;
}
} // namespace

TEST(TsdProcessTest, windowedChildIsFoundAndClosed)
{
  // Either variable alone is enough for the child to count as having a main window.
  for (const char *display : {"DISPLAY=:99", "WAYLAND_DISPLAY=wayland-0"})
  {
    SCOPED_TRACE(display);
    GameFolder game;
    // The list is the child's whole environment, so a DISPLAY set for the test run does not leak
    // in. The child is declared after the folder and so is killed and reaped before the folder
    // object goes.
    ChildProcess child(game.exe(), {"sleep"}, {display, "HOME=/"});
    ASSERT_TRUE(child.ready());

    std::vector<TsdProcessInfo> found;
    ASSERT_TRUE(tsdFindProcessesUnder(game.root(), found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, child.pid());
    // This compares the full path, which is why GameFolder builds its paths from the device path
    // and not from the temporary folder's name.
    EXPECT_EQ(found[0].exe, game.exe());
    EXPECT_EQ(tsdFindRunningProcess(game.exe()), child.pid());
    EXPECT_TRUE(tsdFindMainWindow(child.pid()));

    TsLogCapture log;
    EXPECT_TRUE(tsdStopProcess(child.pid(), false));
    EXPECT_EQ(log.calls(), (std::vector<std::string>{
                               line("Process %d main window found, sending close message", child.pid()),
                               line("Process %d has been stopped", child.pid())}));
    // endSignal() waits up to 5 seconds for the child to end and reaps it. SIGTERM shows that the
    // close request was enough and no kill followed.
    EXPECT_EQ(child.endSignal(), SIGTERM);
  }
}

TEST(TsdProcessTest, childIgnoringCloseRequestIsKilledAfterTheWait)
{
  GameFolder game;
  ChildProcess child(game.exe(), {"ignore-term"}, {"DISPLAY=:99"});
  // The child writes its ready byte after it has set SIGTERM to be ignored. Without this wait the
  // close request could arrive earlier and end it, and the test would see SIGTERM in place of
  // SIGKILL.
  ASSERT_TRUE(child.ready());
  TsLogCapture log;
  EXPECT_TRUE(tsdStopProcess(child.pid(), false));
  EXPECT_EQ(log.calls(), (std::vector<std::string>{
                             line("Process %d main window found, sending close message", child.pid()),
                             line("Process %d has been terminated", child.pid())}));
  EXPECT_EQ(child.endSignal(), SIGKILL);
}

TEST(TsdProcessTest, windowlessChildIsLeftRunningUnlessTerminationIsAsked)
{
  GameFolder game;
  ChildProcess child(game.exe(), {"sleep"}, {"HOME=/"});
  ASSERT_TRUE(child.ready());
  EXPECT_FALSE(tsdFindMainWindow(child.pid()));

  TsLogCapture log;
  // Without a window and without the flag, the call returns true and logs the stopped line but
  // leaves the process alone, as running() confirms below.
  EXPECT_TRUE(tsdStopProcess(child.pid(), false));
  EXPECT_EQ(log.calls(), std::vector<std::string>{line("Process %d has been stopped", child.pid())});
  EXPECT_TRUE(child.running());

  log.clear();
  // The same child is used again: with the flag set it is killed at once, so no line about a close
  // message comes first.
  EXPECT_TRUE(tsdStopProcess(child.pid(), true));
  EXPECT_EQ(log.calls(), std::vector<std::string>{line("Process %d has been terminated", child.pid())});
  EXPECT_EQ(child.endSignal(), SIGKILL);
}

TEST(TsdProcessTest, onlyProcessesInsideTheFolderAreFound)
{
  GameFolder game("gamebin", "game");
  GameFolder sibling("gamebin", "game2"); // its path begins with the game folder's text
  ChildProcess inside(game.exe(), {"sleep"}, {});
  ChildProcess outside(sibling.exe(), {"sleep"}, {});
  ASSERT_TRUE(inside.ready() && outside.ready());

  std::vector<TsdProcessInfo> found;
  ASSERT_TRUE(tsdFindProcessesUnder(game.root(), found));
  EXPECT_TRUE(contains(found, inside.pid()));
  EXPECT_FALSE(contains(found, outside.pid()));
  EXPECT_FALSE(contains(found, int(::getpid())));
  ASSERT_TRUE(tsdFindProcessesUnder(game.root() + "/bin", found));
  EXPECT_TRUE(contains(found, inside.pid()));
  ASSERT_TRUE(tsdFindProcessesUnder(game.exe(), found)); // a file is no folder around itself
  // The list still held the inside child from the call before, so finding it empty also shows that
  // a search replaces the old contents.
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(tsdFindRunningProcess(game.file("bin/other")), 0);
}

TEST(TsdProcessTest, fileLockersAreNamed)
{
  // In "map" mode the child closes its descriptor after mapping the file, so the report has to
  // look at mappings as well as open descriptors to name it.
  for (const char *mode : {"hold", "map"})
  {
    SCOPED_TRACE(mode);
    GameFolder game("lockholder");
    const std::string locked = game.file("data.pak");
    // The temporary stream closes the file at the end of this statement; if it stayed open, this
    // test program would be a holder too and the count would not be 1.
    std::ofstream(locked) << "content";
    ChildProcess child(game.exe(), {mode, locked}, {});
    ASSERT_TRUE(child.ready());

    TsLogCapture log;
    tsdLogFileLockers(locked);
    EXPECT_EQ(log.calls(),
              (std::vector<std::string>{"1 blockers of " + locked, "Application type: 5",
                                        "Application name: lockholder", "Application path: " + game.exe()}));
    EXPECT_TRUE(child.running()); // a stranger is only named
  }
}

TEST(TsdProcessTest, windowlessTwinHoldingTheFileIsStopped)
{
  struct Case
  {
    std::vector<std::string> env;
    bool stopped;
  };
  // The display variable is the only difference: a twin without a window is taken for a zombie and
  // killed, one with a window is left alive.
  const Case cases[] = {{{}, true}, {{"DISPLAY=:99"}, false}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.stopped ? "windowless" : "windowed");
    TestTempDir dir;
    const std::string locked = dir.file("locked.bin");
    std::ofstream(locked) << "content";
    ChildProcess twin(tsGetExePath(), {"hold", locked}, c.env); // the very same program
    ASSERT_TRUE(twin.ready());

    TsLogCapture log;
    tsdLogFileLockers(locked);
    const std::vector<std::string> lines = log.calls();
    // This must be fatal, since the checks below index up to lines[4]. Index 2, the application
    // name, is not checked.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "1 blockers of " + locked);
    EXPECT_EQ(lines[1], c.stopped ? "Application type: 5" : "Application type: 1");
    EXPECT_EQ(lines[3], "Application path: " + tsGetExePath());
    if (c.stopped)
    {
      EXPECT_EQ(lines[4], "An our zombie twin detected");
      // The kill result is looked up as the last line and not by a fixed index, so further lines
      // may stand between it and the detection.
      EXPECT_EQ(lines.back(), line("Process %d has been terminated", twin.pid()));
      EXPECT_EQ(twin.endSignal(), SIGKILL);
    }
    else
    {
      EXPECT_EQ(lines[4], "It's our alive twin");
      EXPECT_TRUE(twin.running());
    }
  }
}

TEST(TsdProcessTest, unlockedAndMissingFiles)
{
  TestTempDir dir;
  const std::string free = dir.file("free.bin");
  std::ofstream(free) << "x";
  TsLogCapture log;
  tsdLogFileLockers(free);
  // The writing stream is already closed, so nobody holds the file; the count line is still
  // logged, with 0 and no application lines after it.
  EXPECT_EQ(log.calls(), std::vector<std::string>{"0 blockers of " + free});

  log.clear();
  tsdLogFileLockers(dir.file("missing"));
  // For a path that does not exist the report stops at error 2 and logs no count line.
  EXPECT_EQ(log.calls(), std::vector<std::string>{"RmRegisterResources error 2"});
}
