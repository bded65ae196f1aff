// Moving an entry aside: the name that says why and when, links moved themselves, and names already
// taken never replaced.
#include "vnfs/moveAside.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

using tstest::exists;
using tstest::readFile;
using tstest::writeFile;

namespace
{
constexpr time_t kWhen = 1700000000;

// The name's date and time part for kWhen, in local time as the move writes it.
std::string stamp()
{
  const time_t when = kWhen;
  struct tm lt;
  char text[32];
  localtime_r(&when, &lt);
  strftime(text, sizeof(text), "%Y-%m-%d_%H-%M-%S", &lt);
  return text;
}

mode_t typeOf(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}
} // namespace

TEST(MoveAsideTest, anEntryMovesBesideItselfUnderANameThatSaysWhyAndWhen)
{
  TestTempDir dir;
  writeFile(dir / "real.blk", "the user's bytes");
  ASSERT_EQ(::symlink("real.blk", (dir / "link.blk").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.blk").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder.blk").c_str(), 0755), 0);
  struct Case
  {
    const char *name;
    mode_t type;
  } cases[] = {{"real.blk", S_IFREG}, {"link.blk", S_IFLNK}, {"fifo.blk", S_IFIFO}, {"folder.blk", S_IFDIR}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    const std::string aside = vnfs::move_aside(path, "unreadable", kWhen);
    EXPECT_EQ(aside, path + ".unreadable-" + stamp());
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(typeOf(aside), c.type);
  }
  EXPECT_EQ(readFile(dir / "real.blk.unreadable-" + stamp()), "the user's bytes");
  // The link moved with its text, which still names the file's old place.
  char target[64] = {};
  EXPECT_EQ(::readlink((dir / "link.blk.unreadable-" + stamp()).c_str(), target, sizeof(target) - 1), 8);
  EXPECT_STREQ(target, "real.blk");

  errno = 0;
  EXPECT_EQ(vnfs::move_aside(dir / "missing.blk", "unreadable", kWhen), "");
  EXPECT_EQ(errno, ENOENT);
}

TEST(MoveAsideTest, aNameAlreadyTakenIsNeverReplaced)
{
  TestTempDir dir;
  const std::string path = dir / "settings.blk";
  const std::string base = path + ".unreadable-" + stamp();
  writeFile(base, "an earlier copy");
  writeFile(base + "-2", "another earlier copy");
  writeFile(path, "now");
  EXPECT_EQ(vnfs::move_aside(path, "unreadable", kWhen), base + "-3");
  EXPECT_EQ(readFile(base), "an earlier copy");
  EXPECT_EQ(readFile(base + "-2"), "another earlier copy");
  EXPECT_EQ(readFile(base + "-3"), "now");

  // Every name taken: the file stays where it is.
  for (int n = 4; n <= 99; n++) writeFile(base + "-" + std::to_string(n), "taken");
  writeFile(path, "stays");
  errno = 0;
  EXPECT_EQ(vnfs::move_aside(path, "unreadable", kWhen), "");
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(path), "stays");
  EXPECT_EQ(readFile(base + "-99"), "taken");
}
