// Links another user put in a folder the process writes in: replaced before anything follows them,
// while the links of the process's own user and of the folder's owner keep leading where they lead.
#include "vnfs/foreignLinks.h"

#include "vnfs/guard.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using tstest::exists;
using tstest::readFile;
using tstest::writeFile;

namespace
{
constexpr uid_t kOther = 65534; // another user, who may write the game folder
constexpr uid_t kOwner = 1000;  // the game folder's owner

// A game folder of the owner that everyone may write, beside a private folder of the process's user
// with a file that only it may read.
class ForeignLinksTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links other owners";
    ASSERT_EQ(::mkdir(game_.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(game_.c_str(), 0777), 0);
    ASSERT_EQ(::chown(game_.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::mkdir((game_ + "/content").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(secret_.c_str(), 0711), 0);
    writeFile(secret_ + "/root-only", "secret bytes");
    ASSERT_EQ(::chmod((secret_ + "/root-only").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir_ / "elsewhere").c_str(), 0777), 0);
  }

  void link(const std::string &target, const std::string &relative, uid_t owner)
  {
    const std::string at = game_ + "/" + relative;
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
  }

  static bool isLink(const std::string &path)
  {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  static bool isEmptyFile(const std::string &path)
  {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  }

  TestTempDir dir_;
  const std::string game_ = dir_ / "game";
  const std::string secret_ = dir_ / "secret";
};
} // namespace

TEST_F(ForeignLinksTest, aLinkOfAnotherUserIsReplacedAndWhatItLedToStaysAsItWas)
{
  link(secret_ + "/root-only", "content/game.blk", kOther);
  link(secret_ + "/created", "content/pack0.bin", kOther);
  link(secret_, "maps", kOther);
  for (const char *relative : {"content/game.blk", "content/pack0.bin"})
  {
    const vnfs::ForeignLinks links = vnfs::replace_foreign_links(game_, relative);
    ASSERT_TRUE(links) << links.problem;
    EXPECT_EQ(links.replaced, std::vector<std::string>{game_ + "/" + relative});
    EXPECT_TRUE(isEmptyFile(game_ + "/" + relative)) << relative;
  }
  // A link at a folder on the way becomes an empty folder, and the walk ends in it.
  const vnfs::ForeignLinks links = vnfs::replace_foreign_links(game_, "maps/root-only");
  ASSERT_TRUE(links) << links.problem;
  EXPECT_EQ(links.replaced, std::vector<std::string>{game_ + "/maps"});
  struct stat st;
  ASSERT_EQ(::lstat((game_ + "/maps").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(exists(game_ + "/maps/root-only"));

  EXPECT_EQ(readFile(secret_ + "/root-only"), "secret bytes");
  EXPECT_FALSE(exists(secret_ + "/created"));
  // A second walk finds nothing more to replace.
  EXPECT_TRUE(vnfs::replace_foreign_links(game_, "content/game.blk").replaced.empty());
}

TEST_F(ForeignLinksTest, linksOfTheProcesssUserAndOfTheFolderOwnerAreFollowedAndTheWalkGoesOnInThem)
{
  writeFile(dir_ / "elsewhere/big.bin", "moved by the player");
  link(dir_ / "elsewhere/big.bin", "content/big.bin", kOwner);
  link(dir_ / "elsewhere/mine.bin", "content/mine.bin", 0);
  link(dir_ / "elsewhere", "moved", kOwner);
  // Beyond the owner's link, in a folder everyone may write, another user's link is replaced.
  ASSERT_EQ(::symlink((secret_ + "/root-only").c_str(), (dir_ / "elsewhere/planted").c_str()), 0);
  ASSERT_EQ(::lchown((dir_ / "elsewhere/planted").c_str(), kOther, kOther), 0);

  for (const char *relative : {"content/big.bin", "content/mine.bin", "moved/big.bin"})
  {
    const vnfs::ForeignLinks links = vnfs::replace_foreign_links(game_, relative);
    EXPECT_TRUE(links && links.replaced.empty()) << relative << ": " << links.problem;
  }
  EXPECT_TRUE(isLink(game_ + "/content/big.bin"));
  EXPECT_TRUE(isLink(game_ + "/content/mine.bin"));
  EXPECT_TRUE(isLink(game_ + "/moved"));

  const vnfs::ForeignLinks links = vnfs::replace_foreign_links(game_, "moved/planted");
  ASSERT_TRUE(links) << links.problem;
  EXPECT_EQ(links.replaced, std::vector<std::string>{game_ + "/moved/planted"});
  EXPECT_TRUE(isEmptyFile(dir_ / "elsewhere/planted"));
  EXPECT_EQ(readFile(secret_ + "/root-only"), "secret bytes");
}

TEST_F(ForeignLinksTest, aLinkThatCannotBeReplacedOrAPathThatClimbsOutIsAnErrorAndChangesNothing)
{
  link(secret_ + "/root-only", "content/kept.bin", kOther);
  // In a child: a kept entry stays kept as long as the process, and a later test's new file that
  // gets the same device and inode would be refused.
  const std::string game = game_;
  const int rc = testRunInChild(
      [&game]
      {
        vnfs::keep_unreplaced(game + "/content/kept.bin", "the test keeps it");
        const vnfs::ForeignLinks kept = vnfs::replace_foreign_links(game, "content/kept.bin");
        if (kept.error != EPERM) return 1;
        if (kept.problem != "Couldn't replace " + game +
                                "/content/kept.bin, a link of another user: " + std::string(strerror(EPERM)))
          return 2;
        return isLink(game + "/content/kept.bin") ? 0 : 3;
      });
  EXPECT_EQ(rc, 0) << "1: not refused with EPERM, 2: another problem text, 3: the link was replaced";

  vnfs::ForeignLinks links;
  for (const char *relative : {"../secret/root-only", "content/../../secret/root-only"})
  {
    links = vnfs::replace_foreign_links(game_, relative);
    EXPECT_EQ(links.error, EINVAL) << relative;
  }
  // Empty and "." components stay where they are.
  link(secret_ + "/root-only", "content/dotted.bin", kOther);
  links = vnfs::replace_foreign_links(game_, "./content//dotted.bin");
  ASSERT_TRUE(links) << links.problem;
  EXPECT_EQ(links.replaced, std::vector<std::string>{game_ + "/content/dotted.bin"});
  EXPECT_EQ(readFile(secret_ + "/root-only"), "secret bytes");
}
