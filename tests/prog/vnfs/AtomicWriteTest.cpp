// Write-beside-then-rename: content, permission bits, links kept as links, failures that change
// nothing, and the temporary file's place, name and close-on-exec flag.
#include "vnfs/atomicWrite.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "support/privateDev.h"
#include "support/testUnixSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using tstest::exists;
using tstest::readFile;
using tstest::writeFile;

namespace
{
// Runs vnfs::write_file_atomically through its result, its errno and what is left on disk. The
// function hands a fill callback the descriptor of a temporary file; writeText supplies the plain
// callback, while other tests pass their own to fail halfway, look at the descriptor or record
// that they were called. The helpers below use lstat, so they describe a link itself and not its
// target, and entries() exposes a forgotten temporary file by count. Where errno is checked, it is
// read right after the call that set it.
vnfs::WriteResult writeText(const std::string &path, const std::string &text,
                            const vnfs::WriteOptions &o = {})
{
  return vnfs::write_file_atomically(
      path, [&](int fd) { return vnfs::write_all(fd, text.data(), text.size()); }, o);
}

// Gives all twelve mode bits, setuid, setgid and sticky included, so a bit carried over by mistake
// shows. A path that cannot be examined gives 0, which no expected mode here equals.
mode_t modeOf(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool isLink(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Counts direct children of any kind, without "." and ".."; a folder counts as one whatever it
// holds. The {} is the end iterator.
size_t entries(const std::string &dir)
{
  return size_t(std::distance(std::filesystem::directory_iterator(dir), {}));
}
} // namespace

TEST(AtomicWriteTest, permissionBitsOfNewAndReplacedFiles)
{
  TestTempDir dir;
  // A new file's expected bits depend on the umask the test runs under: with 022, 0666 becomes
  // 0644.
  const mode_t umaskNow = vnfs::process_umask();
  struct Case
  {
    const char *what;
    int oldMode; // -1: no old file
    vnfs::WriteOptions options;
    mode_t expected;
  } cases[] = {
      {"new file: 0666 less the umask", -1, {}, mode_t(0666 & ~umaskNow)},
      {"new file with a mode of its own", -1, {0600, true}, 0600},
      {"replaced file keeps its bits", 0640, {}, 0640},
      {"setuid and sticky are not carried over", 04755 | 01000, {}, 0755},
      {"replaced file takes the given bits when asked", 0640, {0604, false}, 0604},
  };
  int n = 0;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // Each case gets a name of its own, f0 to f4, so no case meets another's file and the final
    // count must equal the number of cases.
    const std::string path = dir / ("f" + std::to_string(n++));
    if (c.oldMode >= 0)
    {
      writeFile(path, "old");
      // The mode is set after the file exists because chmod, unlike creation, is not cut by the
      // umask.
      ASSERT_EQ(::chmod(path.c_str(), mode_t(c.oldMode)), 0);
    }
    ASSERT_EQ(writeText(path, "new", c.options), vnfs::WriteResult::Written);
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(modeOf(path), c.expected);
  }
  EXPECT_EQ(entries(dir.path()), std::size(cases)) << "no temporary file is left";
}

TEST(AtomicWriteTest, aLinkAtTheTargetIsReplacedOrWrittenThroughAsAsked)
{
  TestTempDir dir;
  writeFile(dir / "real/settings.blk", "old");
  ::chmod((dir / "real/settings.blk").c_str(), 0600);
  // A relative target is resolved from the folder of the link, not from the working folder of the
  // test.
  ASSERT_EQ(::symlink("real/settings.blk", (dir / "rel.blk").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "rel.blk").c_str(), (dir / "abs.blk").c_str()), 0); // a chain of two
  ASSERT_EQ(::symlink("not-yet.blk", (dir / "real/dangling.blk").c_str()), 0);
  vnfs::WriteOptions through;
  through.writeThroughLink = true;

  // The write must pass abs.blk and rel.blk and replace only the file at the end. Replacing at the
  // first link would leave settings.blk with its old text.
  ASSERT_EQ(writeText(dir / "abs.blk", "through the chain", through), vnfs::WriteResult::Written);
  EXPECT_TRUE(isLink(dir / "abs.blk"));
  EXPECT_TRUE(isLink(dir / "rel.blk"));
  EXPECT_EQ(readFile(dir / "real/settings.blk"), "through the chain");
  EXPECT_EQ(modeOf(dir / "real/settings.blk"), 0600u);

  // A link to a name that does not exist yet is no error: the file is made where the link points,
  // inside real/.
  ASSERT_EQ(writeText(dir / "real/dangling.blk", "made", through), vnfs::WriteResult::Written);
  EXPECT_TRUE(isLink(dir / "real/dangling.blk"));
  EXPECT_EQ(readFile(dir / "real/not-yet.blk"), "made");
  // settings.blk, dangling.blk and not-yet.blk; a fourth entry would be a leftover temporary file.
  EXPECT_EQ(entries(dir / "real"), 3u);

  // By default the link itself is replaced, as a rename would, and what it named stays.
  ASSERT_EQ(writeText(dir / "rel.blk", "the link is gone"), vnfs::WriteResult::Written);
  EXPECT_FALSE(isLink(dir / "rel.blk"));
  EXPECT_EQ(readFile(dir / "rel.blk"), "the link is gone");
  EXPECT_EQ(readFile(dir / "real/settings.blk"), "through the chain");

  ASSERT_EQ(::symlink("loop2", (dir / "loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (dir / "loop2").c_str()), 0);
  // Links that only lead to each other have no final target, so there is no folder to put a
  // temporary file in; the result is NoTemporary, not Refused.
  EXPECT_EQ(writeText(dir / "loop1", "x", through), vnfs::WriteResult::NoTemporary);
  EXPECT_EQ(errno, ELOOP);
}

TEST(AtomicWriteTest, theTemporaryFileIsBesideTheFinalTargetAndClosedOnExec)
{
  TestTempDir dir;
  writeFile(dir / "real/t.txt", "old");
  ASSERT_EQ(::symlink((dir / "real/t.txt").c_str(), (dir / "link.txt").c_str()), 0);
  std::string seenPath;
  int seenFlags = 0;
  vnfs::WriteOptions through;
  through.writeThroughLink = true;
  // The callback is the one moment when the temporary file is open and still has its own name, so
  // its place and flags are captured there and checked after the call.
  const auto r = vnfs::write_file_atomically(
      dir / "link.txt",
      [&](int fd)
      {
        char buf[PATH_MAX];
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(proc.c_str(), buf, sizeof(buf));
        // readlink does not end the text with a null byte, so the length has to come from its
        // return value. On failure seenPath stays empty and the prefix check fails.
        if (n > 0) seenPath.assign(buf, size_t(n));
        seenFlags = ::fcntl(fd, F_GETFD);
        return vnfs::write_all(fd, "new", 3);
      },
      through);
  ASSERT_EQ(r, vnfs::WriteResult::Written);
  EXPECT_TRUE(seenFlags & FD_CLOEXEC);
  // Only the start is compared, as the end of the name varies. It must lie beside real/t.txt, not
  // beside link.txt, so that the rename stays within the target's folder.
  EXPECT_EQ(seenPath.rfind(dir / "real/t.txt.tmp", 0), 0u) << seenPath;
  EXPECT_EQ(readFile(dir / "real/t.txt"), "new");
}

TEST(AtomicWriteTest, failuresChangeNothingAndLeaveNoTemporaryFile)
{
  TestTempDir dir;
  writeFile(dir / "keep.txt", "old");
  const auto failingFill = [](int fd)
  {
    // Some bytes are written before the failure, so the test covers a half-filled temporary file,
    // and the callback's errno has to survive the clean-up that follows.
    vnfs::write_all(fd, "partial", 7);
    errno = ENOSPC;
    return false;
  };
  EXPECT_EQ(vnfs::write_file_atomically(dir / "keep.txt", failingFill), vnfs::WriteResult::Failed);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(readFile(dir / "keep.txt"), "old");

  // A folder stands where the file should go: refused before anything is made.
  ASSERT_EQ(::mkdir((dir / "afolder").c_str(), 0755), 0);
  writeFile(dir / "afolder/inside", "x");
  EXPECT_EQ(writeText(dir / "afolder", "new"), vnfs::WriteResult::Refused);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "afolder"));
  // keep.txt and afolder: neither the failed write nor the refused one left anything.
  EXPECT_EQ(entries(dir.path()), 2u);

  // A missing parent folder is not created; the write stops at making the temporary file, which
  // sets this result apart from Failed, where the filling went wrong.
  EXPECT_EQ(writeText(dir / "missing/x.txt", "new"), vnfs::WriteResult::NoTemporary);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(exists(dir / "missing"));
}

TEST(AtomicWriteTest, aDeviceFifoSocketOrFolderAtTheTargetOrAtTheEndOfItsLinksIsNeverReplaced)
{
  TestTempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  // The descriptor is held open through the cases. Closing it later does not remove the socket's
  // name, so the lstat check and the count still find it.
  const int sock = testBoundUnixSocket(dir / "socket");
  ASSERT_GE(sock, 0);
  ASSERT_EQ(::symlink("fifo", (dir / "to-fifo.blk").c_str()), 0);
  ASSERT_EQ(::symlink("folder", (dir / "to-folder.blk").c_str()), 0);
  vnfs::WriteOptions through;
  through.writeThroughLink = true;
  struct Case
  {
    std::string target;
    bool throughLinks;
    int error;
    std::string refusal;
  } cases[] = {
      {dir / "to-fifo.blk", true, EINVAL, "it leads to " + dir / "fifo, a FIFO, not a regular file"},
      {dir / "to-folder.blk", true, EISDIR, "it leads to " + dir / "folder, a folder, not a regular file"},
      {dir / "fifo", false, EINVAL, "it is a FIFO, not a regular file"},
      {dir / "socket", true, EINVAL, "it is a socket, not a regular file"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.target);
    std::string refusal;
    bool filled = false;
    // Reset so that a value left by the previous case, EINVAL in several of them, cannot pass for
    // this one's.
    errno = 0;
    EXPECT_EQ(vnfs::write_file_atomically(
                  c.target, [&](int) { return filled = true; },
                  c.throughLinks ? through : vnfs::WriteOptions{}, &refusal),
              vnfs::WriteResult::Refused);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_FALSE(filled) << "no temporary file is made";
  }
  ::close(sock);
  struct stat st;
  EXPECT_TRUE(::lstat((dir / "fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_TRUE(::lstat((dir / "socket").c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
  EXPECT_TRUE(isLink(dir / "to-fifo.blk"));
  EXPECT_TRUE(isLink(dir / "to-folder.blk"));
  // fifo, folder, socket and the two links.
  EXPECT_EQ(entries(dir.path()), 5u) << "nothing else is left";

  // A settings file linked to /dev/zero, in a /dev of a child's own: the device stays, and nothing is
  // written beside it.
  const std::string link = dir / "settings.blk";
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  // The child's return value tells which check failed, 1 to 5, or 0 when all hold, and the parent
  // compares it after ruling out the skip value.
  const int rc = testRunWithPrivateDevZero(
      [&]
      {
        std::string refusal;
        if (writeText(link, "new", through) != vnfs::WriteResult::Refused || errno != EINVAL) return 1;
        // The private /dev holds only zero, so a count of 1 means no temporary file was left
        // beside the device.
        if (!testIsCharDevice("/dev/zero") || entries("/dev") != 1) return 2;
        // As the target itself, not through a link, too.
        if (vnfs::write_file_atomically(
                "/dev/zero", [](int) { return true; }, {}, &refusal) != vnfs::WriteResult::Refused)
          return 3;
        if (refusal != "it is a device, not a regular file") return 4;
        return testIsCharDevice("/dev/zero") && isLink(link) && entries("/dev") == 1 ? 0 : 5;
      });
  if (rc == kTestNoPrivateDev) GTEST_SKIP() << "no mount namespace of our own here to try a device";
  EXPECT_EQ(rc, 0);
}

TEST(AtomicWriteTest, aNameAtTheFileNameLimitCanStillBeWritten)
{
  TestTempDir dir;
  // 253 bytes ending in a two-byte character: the temporary name is cut before that character.
  const std::string name = std::string(251, 'n') + "\xC3\xA9";
  // The suffix is ".tmp" and six characters, so this name uncut would give one of 263 bytes, over
  // the usual limit of 255, and the temporary file could not be made.
  ASSERT_EQ(writeText(dir / name, "long"), vnfs::WriteResult::Written);
  EXPECT_EQ(readFile(dir / name), "long");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicWriteTest, theFileATemporaryWasMadeForIsReadFromItsName)
{
  struct Case
  {
    // An empty target means that the name is not one of a temporary file.
    std::string name, target;
  } cases[] = {
      {"vnagent.blk.tmpAb3dE9", "vnagent.blk"},
      {"x.tmp000000", "x"},
      {"vnagent.blk.tmpAb3dE", ""},  // five characters
      {"vnagent.blk.tmpAb3dE-", ""}, // not a letter or digit
      {"vnagent.blk.TMPAb3dE9", ""},
      {".tmpAb3dE9", ""}, // no name before it
      {"vnagent.blk", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(vnfs::temp_file_target(c.name), c.target) << c.name;

  // The names the writes really make.
  TestTempDir dir;
  std::string temp;
  // Ties the parser to the maker: if the form of the suffix changed in only one of them, the table
  // above could still pass, but this round trip would not.
  const int fd = vnfs::create_temp_beside(dir / "settings.blk", temp);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(vnfs::temp_file_target(std::filesystem::path(temp).filename().string()), "settings.blk");
}
