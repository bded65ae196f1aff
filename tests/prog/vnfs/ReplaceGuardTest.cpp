// The guard asked before an entry is replaced by a new regular file: what it lets a write or a rename
// replace, what it refuses and the reason it gives, files kept from every save, and the rename that
// asks it.
#include "vnfs/guard.h"

#include "vnfs/atomicWrite.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "support/privateDev.h"
#include "support/testUnixSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using tstest::readFile;
using tstest::writeFile;

namespace
{
// A folder with one entry of each kind, and links to them.
class ReplaceGuardTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    writeFile(dir_ / "file", "old");
    ASSERT_EQ(::mkdir((dir_ / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    sock_ = testBoundUnixSocket(dir_ / "socket");
    ASSERT_GE(sock_, 0);
    for (const char *name : {"file", "folder", "fifo", "socket", "missing"})
      ASSERT_EQ(::symlink(name, (dir_ / (std::string("to-") + name)).c_str()), 0);
    // Only looked at, never opened or written: the guard refuses it.
    ASSERT_EQ(::symlink("/dev/null", (dir_ / "to-device").c_str()), 0);
    ASSERT_EQ(::symlink("to-fifo", (dir_ / "to-to-fifo").c_str()), 0);
  }
  void TearDown() override { ::close(sock_); }

  TestTempDir dir_;
  int sock_ = -1;
};
} // namespace

TEST_F(ReplaceGuardTest, aNewFileMayTakeThePlaceOfNothingARegularFileOrALinkItselfOnly)
{
  const std::string d = dir_.path();
  struct Case
  {
    std::string path;
    bool throughLinks;
    int error;          // 0: may be replaced
    std::string judged; // the entry the new file would take the place of
    std::string reason;
  } cases[] = {
      {d + "/missing", false, 0, d + "/missing", ""},
      {d + "/file", false, 0, d + "/file", ""},
      {d + "/to-file", false, 0, d + "/to-file", ""},   // the link goes, the file stays
      {d + "/to-fifo", false, 0, d + "/to-fifo", ""},   // likewise the FIFO
      {d + "/to-file", true, 0, d + "/file", ""},       // written through
      {d + "/to-missing", true, 0, d + "/missing", ""}, // made where the link leads
      {d + "/folder", false, EISDIR, d + "/folder", "it is a folder, not a regular file"},
      {d + "/fifo", true, EINVAL, d + "/fifo", "it is a FIFO, not a regular file"},
      {d + "/socket", false, EINVAL, d + "/socket", "it is a socket, not a regular file"},
      {"/dev/null", false, EINVAL, "/dev/null", "it is a device, not a regular file"},
      {d + "/to-device", true, EINVAL, "/dev/null", "it leads to /dev/null, a device, not a regular file"},
      {d + "/to-to-fifo", true, EINVAL, d + "/fifo",
       "it leads to " + d + "/fifo, a FIFO, not a regular file"},
      {d + "/to-folder", true, EISDIR, d + "/folder",
       "it leads to " + d + "/folder, a folder, not a regular file"},
      {d + "/to-socket", true, EINVAL, d + "/socket",
       "it leads to " + d + "/socket, a socket, not a regular file"},
      // A regular file where a folder should be: nothing there to keep, the write fails its own way.
      {d + "/file/x", false, 0, d + "/file/x", ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.path + (c.throughLinks ? " through links" : ""));
    const vnfs::ReplaceCheck check = vnfs::check_replace(c.path, c.throughLinks);
    EXPECT_EQ(check.error, c.error);
    EXPECT_EQ(bool(check), c.error == 0);
    EXPECT_EQ(check.path, c.judged);
    EXPECT_EQ(check.reason, c.reason);
  }

  ASSERT_EQ(::symlink("loop2", (dir_ / "loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (dir_ / "loop2").c_str()), 0);
  const vnfs::ReplaceCheck loop = vnfs::check_replace(dir_ / "loop1", true);
  EXPECT_EQ(loop.error, ELOOP);
  EXPECT_EQ(loop.path, "");
  EXPECT_EQ(loop.reason, "Too many levels of symbolic links");
}

TEST_F(ReplaceGuardTest, aRenameNeverReplacesAFolderDeviceFifoOrSocket)
{
  struct Case
  {
    std::string target;
    int result;
    int error; // when it fails
  } cases[] = {
      {dir_ / "file", 0, 0},       {dir_ / "to-fifo", 0, 0},      {dir_ / "missing", 0, 0},
      {dir_ / "fifo", -1, EINVAL}, {dir_ / "socket", -1, EINVAL}, {dir_ / "folder", -1, EISDIR},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.target);
    writeFile(dir_ / "new", "new");
    // Stops at a wrong answer: reading the link to the FIFO that a refused rename left would block.
    ASSERT_EQ(vnfs::rename_over((dir_ / "new").c_str(), c.target.c_str()), c.result);
    if (c.result == 0)
      EXPECT_EQ(readFile(c.target), "new");
    else
    {
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(readFile(dir_ / "new"), "new") << "the source stays";
    }
  }
  struct stat st;
  ASSERT_EQ(::lstat((dir_ / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A device, in a /dev of a child's own: were it renamed over, the machine's /dev/zero stays.
  const int rc = testRunWithPrivateDevZero(
      []
      {
        if (::mknod("/dev/new", S_IFREG | 0644, 0) != 0) return 1;
        if (vnfs::rename_over("/dev/new", "/dev/zero") != -1 || errno != EINVAL) return 2;
        return testIsCharDevice("/dev/zero") ? 0 : 3;
      });
  if (rc == kTestNoPrivateDev) GTEST_SKIP() << "no mount namespace of our own here to try a device";
  EXPECT_EQ(rc, 0);
}

TEST_F(ReplaceGuardTest, aKeptFileIsNeverReplacedWhateverNamesIt)
{
  // In a child: the kept entries last as long as the process.
  writeFile(dir_ / "other", "other");
  const std::string d = dir_.path();
  const int rc = testRunInChild(
      [&]
      {
        vnfs::keep_unreplaced(d + "/to-file", "it could not be read");
        const std::string reason = "it is kept as it is: it could not be read";
        for (const auto &[path, through] :
             std::vector<std::pair<std::string, bool>>{{d + "/to-file", false}, // the link itself
                                                       {d + "/to-file", true},  // the file it leads to
                                                       {d + "/file", false},
                                                       {d + "/./file", true}})
        {
          const vnfs::ReplaceCheck check = vnfs::check_replace(path, through);
          if (check.error != EPERM || check.reason != reason) return 1;
        }
        std::string refusal;
        vnfs::WriteOptions options;
        options.writeThroughLink = true;
        if (vnfs::write_file_atomically(
                d + "/to-file", [](int) { return true; }, options, &refusal) != vnfs::WriteResult::Refused ||
            refusal != reason)
          return 2;
        if (readFile(d + "/file") != "old") return 3;
        // Another file, and a name not taken yet, are not kept.
        if (!vnfs::check_replace(d + "/other", false) || !vnfs::check_replace(d + "/missing", true)) return 4;
        vnfs::keep_unreplaced(d + "/missing", "nothing there");
        return vnfs::check_replace(d + "/missing", false) ? 0 : 5;
      });
  EXPECT_EQ(rc, 0);
}
