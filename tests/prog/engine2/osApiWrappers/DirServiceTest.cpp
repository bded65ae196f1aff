#include "engine2/osApiWrappers/dirService.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Makes a fresh folder for each test, runs the test inside it and removes it afterwards.
class DirServiceTest : public testing::Test
{
protected:
  void SetUp() override
  {
    char real[PATH_MAX];
    ASSERT_NE(realpath(tmp.path().c_str(), real), nullptr);
    root = real;
    ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_cwd), 0); }

  static bool is_dir(const std::string &p)
  {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  static bool exists(const std::string &p)
  {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
  }
  static void write_file(const std::string &p, const std::string &text)
  {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read_file(const std::string &p)
  {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  TestTempDir tmp;
  std::string root; // tmp's real path, the current folder during the test
  char old_cwd[PATH_MAX];
};
} // namespace

TEST_F(DirServiceTest, mkdirRecursiveCreatesEveryLevelAndIsRepeatable)
{
  std::string path = root + "/a/b/c";
  EXPECT_TRUE(mkdirRecursive(path.c_str(), 0));
  EXPECT_TRUE(is_dir(root + "/a"));
  EXPECT_TRUE(is_dir(root + "/a/b"));
  EXPECT_TRUE(is_dir(path));
  EXPECT_TRUE(mkdirRecursive(path.c_str(), 0));

  EXPECT_TRUE(mkdirRecursive("rel/x/", 0)); // relative to the current folder, trailing '/'
  EXPECT_TRUE(is_dir(root + "/rel/x"));
  EXPECT_TRUE(mkdirRecursive("", 0));
  EXPECT_FALSE(mkdirRecursive(nullptr, 0));
}

TEST_F(DirServiceTest, mkdirRecursiveNeverCreatesABareDrive)
{
  // "C:" is a plain folder name on Linux; the walk still leaves it out, so nothing below it can be made.
  EXPECT_FALSE(mkdirRecursive("C:/a/b/c", 0));
  EXPECT_FALSE(exists(root + "/C:"));

  ASSERT_EQ(mkdir("D:", 0777), 0);
  EXPECT_TRUE(mkdirRecursive("D:/a/b", 0));
  EXPECT_TRUE(is_dir(root + "/D:/a/b"));
}

TEST_F(DirServiceTest, mkdirRecursiveLeavesTheSkippedBaseAlone)
{
  std::string base = root + "/base/";
  std::string path = base + "x/y";
  // The base part is taken as existing: it is not created, so the folders below it cannot be either.
  EXPECT_FALSE(mkdirRecursive(path.c_str(), (int)base.size()));
  EXPECT_FALSE(exists(root + "/base"));

  ASSERT_EQ(mkdir(base.c_str(), 0777), 0);
  EXPECT_TRUE(mkdirRecursive(path.c_str(), (int)base.size()));
  EXPECT_TRUE(is_dir(path));
  // A skip past the end only creates the whole path.
  EXPECT_TRUE(mkdirRecursive(path.c_str(), 1000));
}

TEST_F(DirServiceTest, mkdirRecursiveReportsAFileInTheWay)
{
  write_file(root + "/file", "x");
  EXPECT_FALSE(mkdirRecursive((root + "/file").c_str(), 0));
  EXPECT_FALSE(mkdirRecursive((root + "/file/sub").c_str(), 0));
  EXPECT_EQ(read_file(root + "/file"), "x");
}

TEST_F(DirServiceTest, getCwdUtf8ReturnsTheFolderWhenItFits)
{
  std::string dir = root + "/\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"; // "папка"
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);

  char buf[PATH_MAX];
  EXPECT_EQ(get_cwd_utf8(buf, sizeof(buf)), buf);
  EXPECT_EQ(std::string(buf), dir);

  int exact = (int)dir.size() + 1;
  std::string small(exact, '#');
  EXPECT_EQ(get_cwd_utf8(small.data(), exact), small.data());
  EXPECT_EQ(get_cwd_utf8(small.data(), exact - 1), nullptr);
  EXPECT_EQ(get_cwd_utf8(small.data(), 0), nullptr);
}

TEST_F(DirServiceTest, renameFileMovesButNeverReplaces)
{
  write_file("old", "old text");
  write_file("taken", "taken text");

  errno = 0;
  EXPECT_EQ(rename_file("old", "taken"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file("old"), "old text");
  EXPECT_EQ(read_file("taken"), "taken text");

  EXPECT_EQ(rename_file("old", "new"), 0);
  EXPECT_FALSE(exists("old"));
  EXPECT_EQ(read_file("new"), "old text");

  errno = 0;
  EXPECT_EQ(rename_file("missing", "other"), -1);
  EXPECT_EQ(errno, ENOENT);

  ASSERT_EQ(mkdir("dir", 0777), 0);
  EXPECT_EQ(rename_file("dir", "dir2"), 0);
  EXPECT_TRUE(is_dir("dir2"));
  EXPECT_EQ(rename_file("dir2", "new"), -1); // not onto a file either
  EXPECT_TRUE(is_dir("dir2"));
}

TEST_F(DirServiceTest, pathsInUtf8AndOtherCharsetsReachTheirFiles)
{
  struct Case
  {
    const char *name;
    std::string from, to;
  } cases[] = {
      {"cyrillic", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", "\xD0\xBD\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9.txt"},
      // Latin-1 "café.txt": not valid UTF-8, the bytes still name the file.
      {"latin1", "caf\xE9.txt", "caf\xE9-2.txt"},
  };
  for (const Case &c : cases)
  {
    write_file(c.from, c.name);
    ASSERT_TRUE(exists(c.from)) << c.name;
    EXPECT_EQ(rename_file(c.from.c_str(), c.to.c_str()), 0) << c.name;
    EXPECT_EQ(read_file(c.to), c.name);
    std::string folder = "d-" + c.from + "/sub";
    EXPECT_TRUE(mkdirRecursive(folder.c_str(), 0)) << c.name;
    EXPECT_TRUE(is_dir(folder)) << c.name;
    EXPECT_EQ(remove(c.to.c_str()), 0) << c.name;
  }
}
