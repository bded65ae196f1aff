// One update job per game folder where the folder's lock file cannot be used: two real updater jobs
// on a game folder on an ntfs-3g file system (which shows every file as 0777 and ignores chmod) and on
// an ordinary disk with a folder at the lock file's name.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/net/TestHttpServer.h"
#include "support/testProcess.h"
#include "tessor2/base/tsInstanceLock.h"
#include "updaterServices.h"

namespace
{
// An ntfs-3g file system of a fresh image file mounted at a folder, unmounted when the object goes.
class NtfsMount
{
public:
  // Why no such file system can be had here (no FUSE device, no tools, not root); empty when it can.
  static std::string unavailable()
  {
    if (geteuid() != 0) return "mounting needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse";
    for (const char *tool : {"/usr/sbin/mkntfs", "/usr/bin/ntfs-3g"})
      if (access(tool, X_OK) != 0) return std::string(tool) + " is not installed";
    return "";
  }

  // Makes the image (in the folder's parent) and mounts it at folder; mounted() tells whether it is.
  explicit NtfsMount(const std::string &folder) : folder_(folder)
  {
    const std::string image = std::filesystem::path(folder).parent_path() / "ntfs.img";
    std::filesystem::create_directories(folder);
    if (testRunProgram({"truncate", "-s", "64M", image}) != 0) return;
    if (testRunProgram({"mkntfs", "-F", "-Q", image}) != 0) return;
    mounted_ = testRunProgram({"ntfs-3g", image, folder}) == 0;
  }
  ~NtfsMount()
  {
    if (!mounted_) return;
    // The FUSE daemon ends with the file system; a detach leaves nothing mounted should a program
    // still hold a file in it.
    if (umount(folder_.c_str()) != 0) umount2(folder_.c_str(), MNT_DETACH);
  }
  NtfsMount(const NtfsMount &) = delete;
  NtfsMount &operator=(const NtfsMount &) = delete;

  bool mounted() const { return mounted_; }

private:
  std::string folder_;
  bool mounted_ = false;
};

bool contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}
} // namespace

// The first job is held by its package master while it fetches the manifest, with the folder's lock taken;
// a second job on the folder says that it waits, asks nothing, and goes on once the first has ended.
// Both jobs locked nothing and ran at once before ("Couldn't lock game folder ..., going on without the
// lock").
TEST(UpdaterFolderLockTest, aSecondJobWaitsForTheFirstWhereTheLockFileCannotBeUsed)
{
  struct Case
  {
    const char *name;
    bool ntfs; // runs only where an ntfs-3g file system can be mounted
    // Prepares the game folder; unmounted (or undone) when what it returns goes.
    std::function<std::shared_ptr<void>(const UpdaterServices &)> prepare;
    const char *why; // in the log of a job, why the lock file could not be used
  };
  const std::string ntfsMissing = NtfsMount::unavailable();
  const Case cases[] = {
      {"a folder at the lock file's name", false,
       [](const UpdaterServices &s)
       {
         std::filesystem::create_directories(s.file(kTsFolderLockFile));
         return std::shared_ptr<void>();
       },
       "it is a folder"},
      {"an ntfs-3g file system", true,
       [](const UpdaterServices &s) -> std::shared_ptr<void>
       {
         auto mount = std::make_shared<NtfsMount>(s.gameFolder());
         return mount->mounted() ? mount : nullptr;
       },
       "the file system keeps no owner or rights for it"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    if (c.ntfs && !ntfsMissing.empty()) continue;
    UpdaterServices s;
    ASSERT_TRUE(s.publish(1)) << s.problem;
    const std::shared_ptr<void> prepared = c.prepare(s);
    if (c.ntfs)
    {
      ASSERT_TRUE(prepared) << "the ntfs-3g file system could not be mounted";
    }

    TestGate held;
    s.web().reply("/mirror/game.tsp",
                  {.body = s.manifest(1), .contentType = "application/octet-stream", .gate = held});
    UpdaterRun first(s, {"-p", "game", "-f", s.gameFolder()});
    ASSERT_TRUE(held.waitArrived(30000)) << first.output();
    UpdaterRun second(s, {"-p", "game", "-f", s.gameFolder()});
    EXPECT_TRUE(
        second.waitFor("Another update job works on " + s.gameFolder() + ", waiting for it to end..."))
        << second.output();
    EXPECT_EQ(s.web().requests("/tsitem/get_tsp.php").size(), 1u)
        << "the waiting job asked its package master";
    held.release();
    EXPECT_EQ(first.wait(), 0) << first.output();
    EXPECT_EQ(second.wait(), 0) << second.output();
    for (const UpdaterRun *run : {&first, &second})
    {
      EXPECT_FALSE(contains(run->err(), "going on without the lock")) << run->output();
      EXPECT_TRUE(contains(run->err(), c.why)) << run->output();
    }
    std::string why;
    EXPECT_TRUE(s.gameMatches(1, &why)) << why;
  }
  if (!ntfsMissing.empty()) GTEST_SKIP() << "the ntfs-3g case did not run: " << ntfsMissing;
}
