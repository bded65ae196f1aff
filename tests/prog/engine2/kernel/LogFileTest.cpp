#include "engine2/kernel/debug.h"
#include "engine2/kernel/internal/logState.h"

#include "support/engineLogCapture.h"
#include "support/testProcess.h"
#include "kernelTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testing::HasSubstr;
using testing::MatchesRegex;

namespace
{
// Each test runs in its own temporary current folder, where a fatal file without a named log lands.
class LogFileTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(getcwd(oldCwd, sizeof(oldCwd)));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    start_classic_debug_system(nullptr, false);
  }
  void TearDown() override
  {
    close_log_files();
    set_log_line_end_for_thread(true);
    set_log_autoflush(false);
    log_flush(false);
    // Back to the unnamed state: lines go to the debug output again.
    start_classic_debug_system(nullptr, false);
    EXPECT_EQ(chdir(oldCwd), 0);
  }

  std::string logText()
  {
    flush_log_files();
    return read_file(get_log_file_path());
  }

  TestTempDir dir;
  FakeLogClock clock;
  EngineLogCapture quiet; // keeps the debug-output copies of file lines off stderr
  char oldCwd[4096] = {};
};

TEST_F(LogFileTest, folderPathGetsDatedFileName)
{
  start_classic_debug_system((dir.path() + "/logs/").c_str());
  logdbg("first");

  const std::string name = get_log_file_path();
  const std::string expectDir = dir.path() + "/logs/";
  ASSERT_EQ(name.compare(0, expectDir.size(), expectDir), 0) << name;
  EXPECT_THAT(name.substr(expectDir.size()),
              MatchesRegex("[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}__" +
                           std::to_string(getpid()) + "\\.txt"));
  EXPECT_EQ(get_log_directory(), expectDir);
  // The folder did not exist: it is created when the first line opens the file.
  EXPECT_THAT(logText(), HasSubstr("first\n"));
}

TEST_F(LogFileTest, tooLongDatedNameIsReportedFromTheLogSourceAndRefused)
{
  static std::vector<std::string> reports;
  reports.clear();
  engine_assert_fn saved = engine_assertion_hook;
  engine_assertion_hook = [](bool, const char *file, int, const char *func, const char *expr, const char *,
                             const TalunSafeArg *, int)
  {
    reports.push_back(std::string(file) + "|" + func + "|" + expr);
    return false;
  };
  EngineLogCapture cap;
  // A folder name that leaves no room for the file name within the longest path (4095 bytes).
  start_classic_debug_system((dir.path() + "/" + std::string(4070, 'f') + "/").c_str());
  engine_assertion_hook = saved;

  EXPECT_EQ(reports,
            (std::vector<std::string>{"prog\\engine2\\kernel\\debug|start_classic_debug_system|"
                                      "(unsigned)sprintf_result_len_ < (unsigned)sizeof(fn_storage)-1"}));
  // Not cut to another name: no log file at all, and the lines go to the debug output.
  EXPECT_STREQ(get_log_file_path(), "");
  EXPECT_TRUE(cap.contains("refused: paths have at most 4095")) << cap.text();
  logdbg("still shown");
  EXPECT_TRUE(cap.contains("still shown"));
}

TEST_F(LogFileTest, aLongLogPathIsUsedWholeAndAFileAtItsCutPathStaysUntouched)
{
  // A log folder of 300 bytes, whose last part lies in a folder of its own: a path cut to 258 or 267
  // bytes (where a fixed buffer used to end it) names a file in that folder.
  const std::string parent = dir.path() + "/" + std::string(200, 'p');
  const std::string folder = parent + "/" + std::string(300 - parent.size() - 1, 'f');
  ASSERT_EQ(folder.size(), 300u);
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  const std::vector<std::string> cut = {folder.substr(0, 258), folder.substr(0, 267)};
  for (const std::string &c : cut) write_file(c, "another program's file\n");
  struct Case
  {
    const char *what;
    std::string given; // the path handed to the log
  };
  const Case cases[] = {
      {"a file path", folder + "/named.txt"},
      {"a folder for a dated file", folder + "/"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    start_classic_debug_system(c.given.c_str(), false);
    logdbg("the whole path");
    const std::string path = get_log_file_path();
    EXPECT_EQ(path.compare(0, folder.size() + 1, folder + "/"), 0) << path;
    EXPECT_EQ(std::string(get_log_directory()), folder + "/");
    EXPECT_EQ(strip_build_head(logText()), "the whole path\n");
    close_log_files();
    for (const std::string &f : cut) EXPECT_EQ(read_file(f), "another program's file\n") << f.size();
  }
}

TEST_F(LogFileTest, lineHeadsShowTimeLevelTagContextAndContinuation)
{
  start_classic_debug_system(dir.file("a.txt").c_str(), true);
  clock.set(1250);
  logdbg("debug %d", 1);
  clock.set(2507);
  logerr("err %s", "x");
  logwarn("warn");
  logmessage(LOGLEVEL_REMARK, "remark");
  logmessage(_MAKE4C('H', 'T', 'J', 'B'), "tagged %d", 7);
  logmessage(_MAKE4C('A', 'B', 0, 'D'), "zero in tag");
  set_log_context("../src/x.cpp", 12);
  logdbg("with context");
  logdbg("context is cleared");
  // A line without its line end: the next line continues it without time (and, for debug, without head).
  set_log_line_end_for_thread(false);
  logdbg("part1");
  set_log_line_end_for_thread(true);
  logdbg(" part2");
  set_log_context(nullptr, 0, false);
  logerr("half");
  logerr(" rest");
  clock.set(1234567);
  logdbg("late");

  const std::string text = logText();
  EXPECT_THAT(text.substr(0, text.find("\n\n") + 2),
              MatchesRegex("BUILD TIMESTAMP:   [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} "
                           "[0-9]{2}:[0-9]{2}:[0-9]{2}\n\n"));
  EXPECT_EQ(strip_build_head(text), "  1.25 [D]  debug 1\n"
                                    "  2.50 [E]  err x\n"
                                    "  2.50 [W]  warn\n"
                                    "  2.50 [R]  remark\n"
                                    "  2.50 HTJB tagged 7\n"
                                    "  2.50 AB D zero in tag\n"
                                    "  2.50 [D]  . src/x.cpp,12: with context\n"
                                    "  2.50 [D]  context is cleared\n"
                                    "  2.50 [D]  part1 part2\n"
                                    "  2.50 [E]  half[E]   rest\n"
                                    "1234.56 [D]  late\n");
}

TEST_F(LogFileTest, withoutLineTimesOnlyNonDebugLinesHaveHeads)
{
  start_classic_debug_system(dir.file("b.txt").c_str(), false);
  logdbg("plain");
  logerr("bad");
  logmessage(_MAKE4C('N', 'E', 'T', ' '), "net");
  EXPECT_EQ(strip_build_head(logText()), "plain\n"
                                         "[E]  bad\n"
                                         "NET  net\n");
}

TEST_F(LogFileTest, closeThenReopenAppendsWithSeparatorAndNoSecondHead)
{
  start_classic_debug_system(dir.file("c.txt").c_str(), true);
  clock.set(10);
  logdbg("one");
  logdbg("two");
  close_log_files();
  clock.set(3000);
  logdbg("after close");

  // The fake clock stands still while a line is written, so every write takes 0 us.
  EXPECT_EQ(strip_build_head(logText()), "  0.01 [D]  one\n"
                                         "  0.01 [D]  two\n"
                                         "  0.01 [D]  max log write time 0 us, average 0 us in 2 calls\n"
                                         "\n-------\n\n"
                                         "  3.00 [D]  after close\n");
}

TEST_F(LogFileTest, appendKeepsExistingTextAndANewLogNeverReplacesAFile)
{
  const std::string path = dir.file("d.txt");
  write_file(path, "old\n");
  start_classic_debug_system(path.c_str(), false, false, 0, true);
  logdbg("new");
  std::string text = logText();
  ASSERT_EQ(text.compare(0, 14, "old\n\n-------\n\n"), 0) << text;
  EXPECT_EQ(strip_build_head(text.substr(14)), "new\n");

  close_log_files();
  // A new log is made, never an existing file truncated: this one stays as it was, and the lines go to the
  // debug output with the reason.
  const std::string before = read_file(path);
  start_classic_debug_system(path.c_str(), false, false, 0, false);
  EngineLogCapture cap;
  logdbg("fresh");
  EXPECT_EQ(read_file(path), before);
  EXPECT_TRUE(cap.contains("Couldn't open log file " + path + ": File exists")) << cap.text();
  EXPECT_TRUE(cap.contains("fresh\n"));
}

TEST_F(LogFileTest, aLogWrittenInPlaceIsARegularFileAtItsPathNeverALinkOrAFifo)
{
  const std::string path = dir.file("k.txt");
  write_file(dir.file("elsewhere.txt"), "keep\n");
  ASSERT_EQ(symlink("elsewhere.txt", path.c_str()), 0);
  start_classic_debug_system(path.c_str(), false, false, 0, true);
  EngineLogCapture cap;
  logdbg("appended");
  EXPECT_EQ(read_file(dir.file("elsewhere.txt")), "keep\n");
  EXPECT_TRUE(cap.contains("Couldn't open log file " + path + ": Too many levels of symbolic links"))
      << cap.text();

  // The fatal file beside a log, a FIFO planted after the start removed the old one: a fatal line never
  // waits for a reader (in a child with a time limit, which it would hold).
  const std::string log = dir.file("m.txt");
  start_classic_debug_system(log.c_str(), false);
  ASSERT_EQ(mkfifo((log + ".fatal").c_str(), 0600), 0);
  EXPECT_EQ(testRunInChild(
                []
                {
                  logmessage(LOGLEVEL_FATAL, "to no FIFO");
                  return 0;
                },
                5000),
            0);
}

TEST_F(LogFileTest, linesBeforeStartGoToDebugOutput)
{
  EngineLogCapture cap;
  logerr("e %d", 1);
  logwarn("w");
  logmessage(LOGLEVEL_FATAL, "f");
  logdbg("d");
  logmessage(_MAKE4C('T', 'A', 'G', 'X'), "tagged");
  // A fatal line also goes to the fatal file ("fatalerr" in the current folder), whose written lines
  // reach the debug output as well.
  EXPECT_EQ(cap.lines(),
            (std::vector<std::string>{"[E] e 1\n", "[W] w\n", "[F] f\n", "[F]  f\n", "d\n", "tagged\n"}));
  EXPECT_EQ(read_file(dir.file("fatalerr")), "[F]  f\n");
}

TEST_F(LogFileTest, fileLinesAlsoReachDebugOutput)
{
  start_classic_debug_system(dir.file("e.txt").c_str(), false);
  EngineLogCapture cap;
  logerr("copied");
  EXPECT_TRUE(cap.contains("BUILD TIMESTAMP:   "));
  EXPECT_EQ(cap.lines().back(), "[E]  copied\n");
}

// A caller learns why an engine call it made failed: the first error line of its own thread while the
// catcher lives, as the line's message alone, logged as usual too; the innermost catcher takes it, and
// lines of other threads or of other levels are not taken.
TEST_F(LogFileTest, threadFirstErrorKeepsTheFirstErrorLineOfItsThread)
{
  EngineLogCapture cap;
  {
    ThreadFirstError outer;
    logwarn("only a warning");
    std::thread([] { logerr("another thread's error"); }).join();
    EXPECT_STREQ(outer.text(), "");
    {
      ThreadFirstError inner;
      logerr("BLK error '%s',%d: %s:\n\nbroken {{{\n", "x.blk", 1, "expected identifier");
      logerr("a later error");
      EXPECT_STREQ(inner.text(), "BLK error 'x.blk',1: expected identifier:\n\nbroken {{{\n");
    }
    EXPECT_STREQ(outer.text(), "");
    logerr("outer's %s", "own");
    EXPECT_STREQ(outer.text(), "outer's own");
  }
  logerr("after every catcher");
  EXPECT_TRUE(cap.contains("[E] a later error\n"));
  EXPECT_TRUE(cap.contains("[E] after every catcher\n"));
}

TEST_F(LogFileTest, otherThreadGetsMarkerLineAndTag)
{
  start_classic_debug_system(dir.file("f.txt").c_str(), true);
  std::thread([] { logdbg("from thread"); }).join();
  std::thread(
      []
      {
        set_thread_log_name("worker");
        logdbg("named");
      })
      .join();
  logdbg("main again");

  // Thread numbers are process-wide: read them back, then compare the whole text.
  const std::string text = strip_build_head(logText());
  unsigned first = 0, second = 0;
  ASSERT_EQ(sscanf(text.c_str(), "---$%2X", &first), 1) << text;
  second = first + 1; // the threads ran one after the other
  char expected[512];
  snprintf(expected, sizeof(expected),
           "---$%02X (null) ---\n  0.00 [D]  $%02X from thread\n"
           "---$%02X worker ---\n  0.00 [D]  $%02X named\n"
           "  0.00 [D]  main again\n",
           first, first, second, second);
  EXPECT_GT(first, 0u);
  EXPECT_EQ(text, expected);
}

TEST(LogFileFreshProcessTest, firstOtherThreadIsNumberedOne)
{
  // Thread numbers are process-wide, so this runs in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TestTempDir d;
        start_classic_debug_system(d.file("g.txt").c_str(), true);
        std::thread([] { logdbg("t"); }).join();
        flush_log_files();
        const std::string text = strip_build_head(read_file(d.file("g.txt")));
        bool ok =
            text.rfind("---$01 (null) ---\n", 0) == 0 && text.find(" [D]  $01 t\n") != std::string::npos;
        close_log_files();
        _exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, "fast");
}

TEST_F(LogFileTest, longLinesAreWrittenWholeUpToOneMebibyte)
{
  start_classic_debug_system(dir.file("h.txt").c_str(), false);
  const std::string mid(20000, 'm');
  const std::string huge((1 << 20) + 500, 'h');
  logerr("%s|", mid.c_str());
  logdbg("%s", huge.c_str());
  logdbg("after");
  EXPECT_EQ(strip_build_head(logText()), "[E]  " + mid + "|\n" + std::string(1 << 20, 'h') + "\nafter\n");
}

TEST_F(LogFileTest, contextFillingTheLineBufferIsCutAndTheLineStillEnds)
{
  start_classic_debug_system(dir.file("ctx.txt").c_str(), false);
  const std::string file(9000, 'c');
  // An empty message leaves only the head: the context is cut so that the line end still fits.
  set_log_context(file.c_str(), 5);
  logdbg("");
  set_log_context(file.c_str(), 6);
  logdbg("msg");
  logdbg("next");
  const std::string text = strip_build_head(logText());
  const size_t first = text.find('\n');
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(first, 8190u);
  EXPECT_EQ(text.substr(0, 6), ". cccc");
  const size_t second = text.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(text.substr(second - 4, 4), "cmsg");
  EXPECT_EQ(text.substr(second + 1), "next\n");
}

TEST_F(LogFileTest, embeddedZeroByteIsWrittenAsBlank)
{
  start_classic_debug_system(dir.file("i.txt").c_str(), false);
  logdbg("a%cb", 0);
  logdbg("next");
  EXPECT_EQ(strip_build_head(logText()), "a b\nnext\n");
}

TEST_F(LogFileTest, fatalLinesAlsoGoToFatalFile)
{
  const std::string path = dir.file("j.txt");
  write_file(path + ".fatal", "stale\n");
  start_classic_debug_system(path.c_str(), false);
  EXPECT_FALSE(std::filesystem::exists(path + ".fatal")); // deleted at the start
  logdbg("ordinary");
  logmessage(LOGLEVEL_FATAL, "bad %d", 3);
  logmessage(LOGLEVEL_FATAL, "worse");
  EXPECT_EQ(strip_build_head(logText()), "ordinary\n[F]  bad 3\n[F]  worse\n");
  EXPECT_EQ(read_file(path + ".fatal"), "[F]  bad 3\n[F]  worse\n");
}

TEST_F(LogFileTest, relativePathPutsFatalFileInCurrentFolder)
{
  start_classic_debug_system("rel.txt", false);
  logmessage(LOGLEVEL_FATAL, "relative");
  flush_log_files();
  EXPECT_EQ(read_file(dir.file("fatalerr")), "[F]  relative\n");
  EXPECT_EQ(strip_build_head(read_file(dir.file("rel.txt"))), "[F]  relative\n");
}

TEST_F(LogFileTest, timeOfDayHead)
{
  start_classic_debug_system(dir.file("k.txt").c_str(), true, true, 2);
  logerr("tod");
  EXPECT_THAT(strip_build_head(logText()),
              MatchesRegex("[ 1-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{2} \\[E\\]  tod\n"));
}

TEST_F(LogFileTest, autoflushMakesLinesVisibleAtOnce)
{
  start_classic_debug_system(dir.file("l.txt").c_str(), false);
  set_log_autoflush(true);
  logdbg("visible");
  EXPECT_EQ(strip_build_head(read_file(get_log_file_path())), "visible\n");
}

TEST_F(LogFileTest, logsStartedForCipheringStopAtSixtyMebibytesOthersNever)
{
  using namespace engine_log;
  // A "/#" log (plain here: the cipher table is all zeros) stops writing once its byte count reaches
  // the limit; the line that crosses it is still written whole. The fatal file is never limited.
  start_classic_debug_system((dir.path() + "/limited/#").c_str(), false);
  logdbg("first");
  state().files[FILE_MAIN].bytes = ENCIPHERED_FILE_LIMIT - 3;
  logdbg("crosses");
  logdbg("dropped");
  logmessage(LOGLEVEL_FATAL, "fatal");
  EXPECT_EQ(strip_build_head(logText()), "first\ncrosses\n");
  EXPECT_EQ(read_file(get_log_file_path() + std::string(".fatal")), "[F]  fatal\n");

  close_log_files();
  start_classic_debug_system(dir.file("plain.txt").c_str(), false);
  logdbg("one");
  state().files[FILE_MAIN].bytes = ENCIPHERED_FILE_LIMIT * 2;
  logdbg("two");
  EXPECT_EQ(strip_build_head(logText()), "one\ntwo\n");
}

TEST_F(LogFileTest, cipheredLogXorsEveryByteWithTable)
{
  unsigned char table[128];
  for (int i = 0; i < 128; i++) table[i] = (unsigned char)(i * 37 + 11);
  set_log_cipher_table(table);
  start_classic_debug_system((dir.path() + "/#").c_str(), false);
  logdbg("secret line %d", 42);
  logerr("another");
  const std::string path = get_log_file_path();
  EXPECT_EQ(path.substr(path.size() - 5), ".clog");
  std::string data = logText();
  for (size_t i = 0; i < data.size(); i++) data[i] = char(data[i] ^ table[i % 128]);
  EXPECT_EQ(strip_build_head(data), "secret line 42\n[E]  another\n");
  EXPECT_EQ(log_cipher_pos(3), int(data.size() % 128));

  // An all-zero table (the default) keeps such a log plain.
  close_log_files();
  unsigned char zero[128] = {};
  set_log_cipher_table(zero);
  start_classic_debug_system((dir.path() + "/plain/#").c_str(), false);
  logdbg("plain");
  const std::string plainPath = get_log_file_path();
  EXPECT_EQ(plainPath.substr(plainPath.size() - 4), ".txt");
  EXPECT_EQ(strip_build_head(logText()), "plain\n");
}
} // namespace
