/*
 * Checks how a start opens a log named after its time and process id, in the folder given by
 * -log_dir or in one beside the executable, and how the same call removes old logs from that
 * folder. The tests of the removal fill a folder with entries whose times are set back, call
 * setup_dated_log_file, and compare what is left with the captured log. A capture has to exist
 * before that call to see its messages. Written lines are looked for in the file only after
 * flush_log_files.
 */
#include "hovlan/launcher/common/datedLogFile.h"

#include "hovlan/launcher/common/internal/datedLogFileSeam.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"

#include "support/net/TestTempDir.h"
#include "support/testProcess.h"
#include "support/tsLogCapture.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <set>

namespace
{
// In seconds. The tests use ages of 31 and 29 days to stand on either side of the 30-day limit.
constexpr long DAY = 86400;

// Sets the entry's own times (a link's, not its target's) to ageSeconds ago.
void set_age(int dirFd, const std::string &name, long ageSeconds)
{
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - ageSeconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
  ASSERT_EQ(utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
}

void make_file_aged(const std::string &path, long ageSeconds)
{
  // The temporary stream is closed at the end of this statement, before the age is set. A stream
  // still open could write its byte later and make the file new again.
  std::ofstream(path) << "x";
  set_age(AT_FDCWD, path, ageSeconds);
}

// "YYYY_MM_DD_hh_mm_ss" followed by the tail.
bool is_dated_name(const std::string &name, const std::string &tail)
{
  const std::string shape = "dddd_dd_dd_dd_dd_dd";
  // The length is compared first, so substr() cannot start past the end of a short name and the
  // loop below stays within it.
  if (name.size() != shape.size() + tail.size() || name.substr(shape.size()) != tail) return false;
  // At a 'd' the name must have a digit, elsewhere an underscore. The cast is needed because
  // isdigit is undefined for negative char values.
  for (size_t i = 0; i < shape.size(); i++)
    if (shape[i] == 'd' ? !isdigit((unsigned char)name[i]) : name[i] != '_') return false;
  return true;
}

std::string read_all(const std::string &path)
{
  // A file that cannot be opened reads as an empty string, so comparing with the expected text
  // also fails when the file is gone.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(DatedLogFileTest, nameCarriesLocalTimeAndProcessId)
{
  struct Case
  {
    // As in struct tm, years count from 1900 and months from 0: 124 and 2 become "2024_03". The
    // date and time fields are padded with zeros, the process id is not.
    int year, mon, mday, hour, min, sec, pid;
    const char *ext, *name;
  } cases[] = {
      {124, 2, 5, 7, 8, 9, 1234, "txt", "2024_03_05_07_08_09_1234.txt"},
      {99, 11, 31, 23, 59, 59, 7, "log", "1999_12_31_23_59_59_7.log"},
  };
  for (const Case &c : cases)
  {
    struct tm lt = {};
    lt.tm_year = c.year, lt.tm_mon = c.mon, lt.tm_mday = c.mday;
    lt.tm_hour = c.hour, lt.tm_min = c.min, lt.tm_sec = c.sec;
    EXPECT_EQ(dated_log_file_name(lt, c.pid, c.ext), c.name);
  }
}

TEST(DatedLogFileTest, logDirIsHonouredAndOldFilesGo)
{
  TestTempDir dir;
  const std::string folder = dir.file("logs");
  ASSERT_TRUE(tsCreateFolderTree(folder));
  make_file_aged(folder + "/2020_01_02_03_04_05_77.txt", 31 * DAY);
  make_file_aged(folder + "/2020_01_02_03_04_05_78.txt", 29 * DAY);

  TsLogCapture cap;
  // The option stands behind an unrelated pair of arguments, so it has to be searched for rather
  // than expected first.
  const char *path = setup_dated_log_file(".test_logs", "txt", {"-appid", "x", "-log_dir", folder});
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(tsPathGetParent(path), folder);
  EXPECT_TRUE(is_dated_name(tsPathGetFileName(path), "_" + std::to_string(getpid()) + ".txt")) << path;
  EXPECT_TRUE(cap.contains(std::string("Log path ") + path));

  EXPECT_FALSE(tsPathExists(folder + "/2020_01_02_03_04_05_77.txt"));
  EXPECT_TRUE(cap.contains("File " + folder + "/2020_01_02_03_04_05_77.txt is older than 30 days and has been removed"));
  EXPECT_TRUE(tsPathExists(folder + "/2020_01_02_03_04_05_78.txt"));

  logdbg("a line for the dated file");
  flush_log_files();
  EXPECT_NE(read_all(path).find("a line for the dated file"), std::string::npos);
}

TEST(DatedLogFileTest, aLogDirWithABackslashIsThatFolderNotTheOneOfTheSlashSpelling)
{
  // "-log_dir .../Back\\Slash" names that folder; "Back/Slash" beside it, with an old log of its own,
  // is another folder, which the log and its retention leave alone.
  TestTempDir dir;
  // On Linux a backslash is an ordinary character in a name, so this is one folder called
  // "Back\Slash", while the path below is a folder "Slash" inside "Back". Only the latter is
  // created here; the setup call has to make the former.
  const std::string folder = dir.file("Back\\Slash");
  const std::string other = dir.file("Back/Slash");
  ASSERT_TRUE(tsCreateFolderTree(other));
  make_file_aged(other + "/2020_01_02_03_04_05_77.txt", 31 * DAY);

  const char *path = setup_dated_log_file(".test_logs", "txt", {"-log_dir", folder + "/"});
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path).substr(0, folder.size() + 1), folder + "/") << path;
  logdbg("a line for the backslash folder");
  flush_log_files();
  EXPECT_NE(read_all(path).find("a line for the backslash folder"), std::string::npos) << path;
  EXPECT_TRUE(tsPathExists(other + "/2020_01_02_03_04_05_77.txt"));
  // Exactly one file means that the old log is still there and that no new one was put beside it.
  EXPECT_EQ(tsListFiles(other, "*", false).size(), 1u);
}

TEST(DatedLogFileTest, aLongLogDirIsUsedWholeAndNeverWritesAnotherFile)
{
  // A -log_dir of 300 bytes: the log lies in it under its whole name ("Log path" tells the truth), and a
  // file at the path cut where a 260-byte buffer would end it stays as it was.
  TestTempDir dir;
  const std::string parent = dir.file(std::string(200, 'p'));
  // The path is split into two long names because a single name may not exceed 255 bytes on common
  // Linux file systems. The temporary folder's own path has to be short: the count of 'l' is
  // unsigned and would wrap if the parent were 300 bytes or longer.
  const std::string folder = parent + "/" + std::string(300 - parent.size() - 1, 'l');
  ASSERT_EQ(folder.size(), 300u);
  ASSERT_TRUE(tsCreateFolderTree(folder));
  // The first 267 bytes end within the run of 'l', so this names a file beside the log folder, in
  // the same parent.
  const std::string cut = folder.substr(0, 267);
  std::ofstream(cut) << "another program's file\n";

  TsLogCapture cap;
  const char *path = setup_dated_log_file(".test_logs", "txt", {"-log_dir", folder});
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(tsPathGetParent(path), folder);
  EXPECT_STREQ(get_log_file_path(), path);
  EXPECT_TRUE(cap.contains(std::string("Log path ") + path));
  logdbg("a line of the long-named log");
  flush_log_files();
  EXPECT_NE(read_all(path).find("a line of the long-named log"), std::string::npos);
  EXPECT_EQ(read_all(cut), "another program's file\n");
}

TEST(DatedLogFileTest, withoutLogDirTheFolderLiesBesideTheExecutable)
{
  const std::string expected = tsPathJoin(tsPathGetParent(tsGetExePath()), ".dated_log_test");
  // This folder lies outside any TestTempDir, so the test removes it itself: here in case an
  // earlier run left it, and again at the end.
  tsRemoveTree(expected, false);
  // An option without a value, as the last argument, counts as not given.
  const char *path = setup_dated_log_file(".dated_log_test", "txt", {"-log_dir"});
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(tsPathGetParent(path), expected);
  tsRemoveTree(expected, false);
}

TEST(DatedLogFileTest, uncreatableFolderOpensNoLog)
{
  TestTempDir dir;
  // A regular file stands where a parent folder is needed, so creating "sub" fails whatever rights
  // the user running the test has.
  std::ofstream(dir.file("file")) << "x";
  TsLogCapture cap;
  EXPECT_EQ(setup_dated_log_file(".x", "txt", {"-log_dir", dir.file("file") + "/sub"}), nullptr);
  EXPECT_TRUE(cap.contains("Couldn't create folder " + dir.file("file") + "/sub"));
}

// The log folder may be any folder the command line names (-log_dir ~): the retention removes only
// what the logs themselves leave there, dated logs of any extension and crash dumps, once they are
// more than 30 days old. Everything else stays, and a link is neither followed nor removed.
TEST(DatedLogFileTest, retentionRemovesOnlyOldLogsAndDumps)
{
  TestTempDir dir;
  const std::string folder = dir.file("logs");
  const std::string outside = dir.file("outside");
  ASSERT_TRUE(tsCreateFolderTree(folder));
  ASSERT_TRUE(tsCreateFolderTree(outside));
  make_file_aged(outside + "/precious.txt", 400 * DAY);
  // The target has a dated name and is old enough to be removed, so it would be lost if the
  // retention followed the link to it.
  make_file_aged(outside + "/2020_01_02_03_04_05_9.txt", 400 * DAY);

  enum Kind
  {
    File,
    Folder,
    Link,
  };
  struct Case
  {
    const char *name;
    Kind kind;
    long age;
    bool removed;
    const char *target = nullptr; // of a link, below "outside"
  } cases[] = {
      {"2020_01_02_03_04_05_1.txt", File, 31 * DAY, true},
      {"2020_01_02_03_04_05_2.txt", File, 29 * DAY, false},
      {"2020_01_02_03_04_05_3.clog", File, 31 * DAY, true},
      {"2020_01_02_03_04_05_4.txt.fatal", File, 31 * DAY, true},
      {"crash_2020_01_02.dmp", File, 31 * DAY, true},
      {"recent.dmp", File, 29 * DAY, false},
      {"notes.txt", File, 400 * DAY, false},
      {"2020_01_02_03_04_05.txt", File, 400 * DAY, false}, // no process id
      {"2020_01_02_03_04_05_6", File, 400 * DAY, false},   // no extension
      {"my_2020_01_02_03_04_05_7.txt", File, 400 * DAY, false},
      {"2020_01_02_03_04_05_8.txt", Folder, 400 * DAY, false},
      {"2020_01_02_03_04_05_10.txt", Link, 400 * DAY, false, "2020_01_02_03_04_05_9.txt"},
      {"old.dmp", Link, 400 * DAY, false, "precious.txt"},
  };
  for (const Case &c : cases)
  {
    const std::string path = folder + "/" + c.name;
    if (c.kind == File) std::ofstream(path) << "x";
    if (c.kind == Folder)
    {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    if (c.kind == Link)
    {
      ASSERT_EQ(symlink((outside + "/" + c.target).c_str(), path.c_str()), 0);
    }
    // The age is set after the entry is made, for every kind. A link gets the age itself, so it
    // cannot be kept merely for being new.
    set_age(AT_FDCWD, path, c.age);
  }

  TsLogCapture cap;
  const char *log = setup_dated_log_file(".test_logs", "txt", {"-log_dir", folder});
  ASSERT_NE(log, nullptr);
  for (const Case &c : cases)
  {
    const std::string path = folder + "/" + c.name;
    struct stat st;
    // lstat looks at the entry itself, so a link counts as present whatever has become of its
    // target. A nonzero result is taken as removed, and the log must report a removal for exactly
    // those entries.
    EXPECT_EQ(lstat(path.c_str(), &st) != 0, c.removed) << c.name;
    EXPECT_EQ(cap.contains("File " + path + " is older than 30 days and has been removed"), c.removed) << c.name;
  }
  EXPECT_EQ(read_all(outside + "/precious.txt"), "x");
  EXPECT_EQ(read_all(outside + "/2020_01_02_03_04_05_9.txt"), "x");
}

namespace
{
// A global because the seam takes a plain function pointer, which cannot carry a captured name.
// The test sets it before installing the function.
std::string unreadable_name;

// Fails with EACCES for the one file name and passes every other path to the real lstat, so the
// remaining entries are judged by their true times.
int stat_failing_for_one(const char *path, struct stat *st)
{
  if (tsPathGetFileName(path) == unreadable_name)
  {
    errno = EACCES;
    return -1;
  }
  return lstat(path, st);
}
} // namespace

TEST(DatedLogFileTest, aLogWhoseTimesCannotBeReadIsLoggedAndKept)
{
  TestTempDir dir;
  unreadable_name = "2020_01_02_03_04_05_1.txt";
  make_file_aged(dir.file(unreadable_name), 400 * DAY);
  make_file_aged(dir.file("2020_01_02_03_04_05_2.txt"), 400 * DAY);

  hovlan_internal::set_log_stat_seam(&stat_failing_for_one);
  TsLogCapture cap;
  const char *log = setup_dated_log_file(".test_logs", "txt", {"-log_dir", dir.path()});
  // The seam is cleared before the first ASSERT, since a failing ASSERT would return from the test
  // and leave it installed for later ones.
  hovlan_internal::set_log_stat_seam(nullptr);
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(cap.contains("Couldn't get stat for file " + dir.file(unreadable_name)));
  EXPECT_TRUE(tsPathExists(dir.file(unreadable_name)));
  // The walk goes on past it.
  EXPECT_FALSE(tsPathExists(dir.file("2020_01_02_03_04_05_2.txt")));
}

// Each run has a file of its own, also when two programs start within the same second.
TEST(DatedLogFileTest, twoStartsInTheSameSecondGiveTwoFiles)
{
  TestTempDir dir;
  // Runs in a child process, where the result 0 stands for success. Two children have different
  // process ids, which is what keeps the names apart within one second; two calls in this process
  // would share the id.
  const auto start = [&]
  {
    if (!setup_dated_log_file(".test_logs", "txt", {"-log_dir", dir.path()})) return 1;
    logdbg("started"); // the engine opens the file with its first line
    flush_log_files();
    return 0;
  };
  // The seconds may turn between the two starts; then the pair is tried again.
  std::set<std::string> names;
  std::set<std::string> seconds;
  for (int attempt = 0; attempt < 5; ++attempt)
  {
    // Files of an earlier attempt have to go, or they would add their own names and seconds to the
    // sets.
    tsRemoveTree(dir.path(), true);
    ASSERT_EQ(testRunInChild(start), 0);
    ASSERT_EQ(testRunInChild(start), 0);
    names.clear();
    seconds.clear();
    for (const std::string &file : tsListFiles(dir.path(), "*", false))
    {
      names.insert(tsPathGetFileName(file));
      // The first 19 characters are the date and time: four digits of the year and five groups of
      // an underscore with two digits.
      seconds.insert(tsPathGetFileName(file).substr(0, 19));
    }
    if (seconds.size() == 1) break;
  }
  // A single second is also what one shared file would give; the count of two names below rules
  // that out.
  EXPECT_EQ(seconds.size(), 1u);
  EXPECT_EQ(names.size(), 2u);
  for (const std::string &name : names) EXPECT_TRUE(name.ends_with(".txt")) << name;
}
