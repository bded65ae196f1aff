#include "hovlan/launcher/common/datedLogFile.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"

#include "support/net/TestTempDir.h"
#include "support/tsLogCapture.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <fstream>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace
{
void make_file_aged(const std::string &path, long ageSeconds)
{
  std::ofstream(path) << "x";
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - ageSeconds;
  times[0].tv_usec = times[1].tv_usec = 0;
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// "YYYY_MM_DD_hh_mm_ss" followed by the tail.
bool is_dated_name(const std::string &name, const std::string &tail)
{
  const std::string shape = "dddd_dd_dd_dd_dd_dd";
  if (name.size() != shape.size() + tail.size() || name.substr(shape.size()) != tail) return false;
  for (size_t i = 0; i < shape.size(); i++)
    if (shape[i] == 'd' ? !isdigit((unsigned char)name[i]) : name[i] != '_') return false;
  return true;
}

std::string read_all(const std::string &path)
{
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(DatedLogFileTest, nameCarriesLocalTimeAndProcessId)
{
  struct Case
  {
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
  make_file_aged(folder + "/old.txt", 31L * 86400);
  make_file_aged(folder + "/recent.txt", 29L * 86400);

  TsLogCapture cap;
  const char *path = setup_dated_log_file(".test_logs", "txt", {"-appid", "x", "-log_dir", folder});
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(tsPathGetParent(path), folder);
  EXPECT_TRUE(is_dated_name(tsPathGetFileName(path), "_" + std::to_string(getpid()) + ".txt")) << path;
  EXPECT_TRUE(cap.contains(std::string("Log path ") + path));

  EXPECT_FALSE(tsPathExists(folder + "/old.txt"));
  EXPECT_TRUE(cap.contains("File " + folder + "/old.txt is older than 30 days and has been removed"));
  EXPECT_TRUE(tsPathExists(folder + "/recent.txt"));

  logdbg("a line for the dated file");
  flush_log_files();
  EXPECT_NE(read_all(path).find("a line for the dated file"), std::string::npos);
}

TEST(DatedLogFileTest, withoutLogDirTheFolderLiesBesideTheExecutable)
{
  const std::string expected = tsPathJoin(tsPathGetParent(tsGetExePath()), ".dated_log_test");
  tsRemoveTree(expected, false);
  const char *path = setup_dated_log_file(".dated_log_test", "txt", {"-log_dir"});
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(tsPathGetParent(path), expected);
  tsRemoveTree(expected, false);
}

TEST(DatedLogFileTest, uncreatableFolderOpensNoLog)
{
  TestTempDir dir;
  std::ofstream(dir.file("file")) << "x";
  TsLogCapture cap;
  EXPECT_EQ(setup_dated_log_file(".x", "txt", {"-log_dir", dir.file("file") + "/sub"}), nullptr);
  EXPECT_TRUE(cap.contains("Couldn't create folder " + dir.file("file") + "/sub"));
}
