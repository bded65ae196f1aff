// A folder held by its descriptor: the walk below it, deletes relative to it, and the guard's answer
// about the folder held, whatever its path names by then.
#include "vnfs/heldFolder.h"

#include "support/TestTempDir.h"
#include "support/scopedEnv.h"
#include "support/testFiles.h"
#include "support/testMounts.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <string>
#include <unistd.h>

namespace
{
void put(const std::string &path, const std::string &bytes)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  test_files::write_file(path, bytes);
}

// Every entry the walk meets, by its names below the held folder: "folder" or "entry".
std::map<std::string, std::string> walked(const vnfs::HeldFolder &held, bool enter = true)
{
  std::map<std::string, std::string> out;
  held.walk(
      [&](const vnfs::WalkEntry &e)
      {
        out[e.rel] = e.folder ? "folder" : "entry";
        return enter;
      });
  return out;
}
} // namespace

// The walk lists every entry below, each once; a link is an entry of its own and is never entered,
// whatever it names; a '\\' is part of a name. A folder the caller does not enter is listed alone.
TEST(HeldFolderTest, theWalkListsEverythingBelowAndEntersNoLink)
{
  TestTempDir dir, outside;
  put(outside / "secret", "keep");
  put(dir / "a/b\\c/file", "x");
  put(dir / "top", "x");
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "a/link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "loop").c_str()), 0);
  const vnfs::HeldFolder held(dir.path());
  ASSERT_TRUE(held.held());
  EXPECT_EQ(walked(held), (std::map<std::string, std::string>{{"a", "folder"},
                                                              {"a/b\\c", "folder"},
                                                              {"a/b\\c/file", "entry"},
                                                              {"a/link", "entry"},
                                                              {"loop", "entry"},
                                                              {"top", "entry"}}));
  EXPECT_EQ(walked(held, false), (std::map<std::string, std::string>{
                                     {"a", "folder"}, {"loop", "entry"}, {"top", "entry"}}));
}

// A delete below the held folder reaches no folder swapped for a link since the listing: it fails, and
// what the link names keeps its files. Nothing is deleted by a name that climbs or stays.
TEST(HeldFolderTest, aDeleteNeverFollowsAFolderSwappedForALink)
{
  for (const char *swapped : {"sub", "sub/deeper"})
  {
    SCOPED_TRACE(swapped);
    TestTempDir dir, outside;
    put(dir / "sub/deeper/file", "x");
    put(outside / "deeper/file", "keep");
    put(outside / "file", "keep");
    vnfs::HeldFolder held(dir.path());
    const std::string folder = dir / swapped;
    std::filesystem::rename(folder, folder + ".moved");
    const std::string target = std::string(swapped) == "sub" ? outside.path() : outside / "deeper";
    ASSERT_EQ(::symlink(target.c_str(), folder.c_str()), 0);
    EXPECT_FALSE(held.remove("sub/deeper/file", false));
    EXPECT_FALSE(held.remove("sub/deeper", true));
    EXPECT_EQ(test_files::read_file(outside / "deeper/file"), "keep");
    EXPECT_EQ(test_files::read_file(outside / "file"), "keep");
  }
  TestTempDir dir;
  put(dir / "sub/deeper/file", "x");
  vnfs::HeldFolder held(dir.path());
  for (const char *name : {"..", "sub/..", "sub/../sub/deeper/file", ".", ""})
  {
    EXPECT_FALSE(held.remove(name, false)) << name;
    EXPECT_FALSE(held.remove(name, true)) << name;
  }
  EXPECT_EQ(test_files::read_file(dir / "sub/deeper/file"), "x");
  EXPECT_TRUE(held.remove("sub/deeper/file", false));
  EXPECT_TRUE(held.remove("sub/deeper", true));
  EXPECT_FALSE(std::filesystem::exists(dir / "sub/deeper"));
}

// The guard's answer is about the folder held: one whose path becomes a link to the home folder after
// it was opened may still be emptied (the deletes reach the folder held), while one opened through such
// a link is the home folder. A folder below another is held without following a link.
TEST(HeldFolderTest, theGuardJudgesTheFolderHeldNotWhatItsPathNamesLater)
{
  TestTempDir dir;
  const std::string home = dir / "home", cache = dir / "game/cache";
  put(home + "/diary", "mine");
  put(cache + "/old", "x");
  ScopedEnv homeEnv("HOME", home.c_str());
  const vnfs::HeldFolder held(cache);
  std::filesystem::rename(cache, cache + ".moved");
  ASSERT_EQ(::symlink(home.c_str(), cache.c_str()), 0);
  EXPECT_EQ(held.emptying_refusal(dir / "game"), "");
  EXPECT_EQ(walked(held), (std::map<std::string, std::string>{{"old", "entry"}}));
  EXPECT_EQ(vnfs::HeldFolder(cache).emptying_refusal(dir / "game"),
            cache + " (that is " + home + ") is the home folder");
  EXPECT_EQ(vnfs::HeldFolder(dir / "game").emptying_refusal(dir / "game"),
            dir / "game is the game folder itself");

  const vnfs::HeldFolder game(dir / "game");
  struct Case
  {
    const char *rel;
    int error;             // 0: held
    const char *refusal;   // the guard's answer
  } cases[] = {
      {"cache.moved", 0, ""},
      {"cache", ENOTDIR, ""}, // a link: nothing to empty there
      {"missing", ENOENT, ""},
      {"cache.moved/old", ENOTDIR, ""},
      {"../home", ENOENT, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.rel);
    const vnfs::HeldFolder below(game, c.rel, std::string("game/") + c.rel);
    EXPECT_EQ(below.held(), c.error == 0);
    EXPECT_EQ(below.error(), c.error);
    EXPECT_EQ(below.emptying_refusal(), c.refusal);
  }
  EXPECT_EQ(vnfs::HeldFolder("").emptying_refusal(), "an empty folder name (it would name the working folder)");
  EXPECT_FALSE(vnfs::HeldFolder("").held());
}

// A bind mount of the home folder elsewhere is the home folder under another name: the guard knows it by
// its identity (device and inode), whatever path the descriptor's folder has.
TEST(HeldFolderTest, aBindMountOfTheHomeFolderIsTheHomeFolder)
{
  TestTempDir dir;
  const std::string home = dir / "home", mount = dir / "games/mnt";
  put(home + "/diary", "mine");
  std::filesystem::create_directories(mount);
  // A private mount namespace in a child, so the bind mount never shows outside the test.
  const int rc = testRunInChild(
      [&]
      {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(home.c_str(), mount.c_str(), nullptr, MS_BIND, nullptr) != 0)
          return 77;
        ::setenv("HOME", home.c_str(), 1);
        return vnfs::HeldFolder(mount).emptying_refusal() == mount + " is the home folder" ? 0 : 1;
      });
  if (rc == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(test_files::read_file(home + "/diary"), "mine");
}

// What is mounted below the held folder is out of its reach, however it was mounted: a bind mount of a
// folder of the same file system (which has the same device number, so the device alone would not tell
// it), or another file system. The walk names the mount point and does not enter it, and neither a
// delete through it nor a folder held below it gets there.
TEST(HeldFolderTest, nothingMountedBelowTheHeldFolderIsWalkedOrReached)
{
  TestTempDir dir;
  const std::string home = dir / "home", game = dir / "game";
  put(home + "/diary", "mine");
  put(game + "/junk", "x");
  struct Case
  {
    const char *name;
    const char *type; // null: a bind mount of the home folder
  };
  const Case cases[] = {{"a bind mount of the same file system", nullptr}, {"another file system", "tmpfs"}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string mount = game + "/sub/mnt";
    std::filesystem::create_directories(mount);
    // A private mount namespace in a child, so the mount never shows outside the test.
    const int rc = testRunInChild(
        [&]
        {
          if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 77;
          if (c.type ? ::mount("none", mount.c_str(), c.type, 0, nullptr) != 0
                     : ::mount(home.c_str(), mount.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return 77;
          if (c.type) test_files::write_file(mount + "/diary", "mine");
          vnfs::HeldFolder held(game);
          std::map<std::string, bool> met; // name below the game: a mount point
          held.walk(
              [&](const vnfs::WalkEntry &e)
              {
                met[e.rel] = e.mount_point;
                return true; // asked to enter everything: the mount point is still not entered
              });
          if (met != std::map<std::string, bool>{{"junk", false}, {"sub", false}, {"sub/mnt", true}}) return 1;
          errno = 0;
          if (held.remove("sub/mnt/diary", false) || errno != EXDEV) return 2;
          const vnfs::HeldFolder below(held, "sub/mnt", "game/sub/mnt");
          if (below.held() || below.error() != EXDEV) return 3;
          // The system refuses to delete the mount point itself.
          if (held.remove("sub/mnt", true)) return 4;
          return test_files::read_file(mount + "/diary") == "mine" ? 0 : 5;
        });
    if (rc == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(test_files::read_file(home + "/diary"), "mine");
  }
}

// An overlay whose lower and upper layers are two file systems shows each file with the device of its
// layer, its folders with the overlay's own, and all of them on one mount: every entry is the held
// folder's, is walked, deleted and held below it, while a file system mounted inside the overlay is
// still left alone. Before, the differing devices made every file a mount point that nothing reached.
TEST(HeldFolderTest, anOverlayOfTwoFileSystemsIsOneMountWithEveryEntryInIt)
{
  TestTempDir dir;
  const std::string game = dir / "game";
  std::filesystem::create_directories(game);
  std::filesystem::create_directories(dir / "layers");
  const int rc = testRunInChild(
      [&]
      {
        if (!testPrivateMountNamespace() ||
            !testMountOverlay(game, dir / "layers",
                              {{"low", "l"}, {"both/low", "l"}, {"sub/deep", "d"}, {"mnt/x", ""}},
                              {{"up", "u"}, {"both/up", "u"}}) ||
            ::mount("none", (game + "/mnt").c_str(), "tmpfs", 0, nullptr) != 0)
          return 77;
        test_files::write_file(game + "/mnt/held", "mine");
        vnfs::HeldFolder held(game);
        std::map<std::string, bool> met; // name below the game: a mount point
        held.walk(
            [&](const vnfs::WalkEntry &e)
            {
              met[e.rel] = e.mount_point;
              return true;
            });
        const std::map<std::string, bool> expected = {
            {"both", false}, {"both/low", false}, {"both/up", false},  {"low", false},
            {"mnt", true},   {"sub", false},      {"sub/deep", false}, {"up", false}};
        if (met != expected) return 1;
        if (!held.remove("low", false) || !held.remove("up", false) || !held.remove("both/low", false))
          return 2;
        vnfs::HeldFolder sub(held, "sub", "game/sub");
        if (!sub.held() || !sub.remove("deep", false) || !held.remove("sub", true)) return 3;
        errno = 0;
        if (held.remove("mnt/held", false) || errno != EXDEV) return 4;
        for (const char *gone : {"low", "up", "both/low", "sub"})
          if (std::filesystem::exists(game + "/" + gone)) return 5;
        return test_files::read_file(game + "/both/up") == "u" &&
                       test_files::read_file(game + "/mnt/held") == "mine"
                   ? 0
                   : 6;
      });
  if (rc == 77) GTEST_SKIP() << "no mount namespace or overlay here";
  EXPECT_EQ(rc, 0);
}
