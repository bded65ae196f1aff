/*
 * Runs the file functions of the tessor2 base on real files: reading, writing in place or
 * atomically, copying, moving, deleting, and asking for size, time, access and resolved paths. A
 * test builds a small tree in a TestTempDir, calls the function and then looks at the disk, and
 * often at the captured log lines, whose exact text is part of what is promised. Steps that might
 * block, need another user or need a /dev of their own run through helpers that hand back a
 * number: 0 for success, another value for the check that failed. Counts of folder entries catch
 * temporary files left behind.
 */
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"

#include "support/privateDev.h"
#include "support/testUnixSocket.h"
#include "support/testProcess.h"
#include "support/tsLogCapture.h"
#include "tsTestTree.h"

#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using tstest::exists;
using tstest::readFile;
using tstest::writeFile;

namespace
{
// Takes the characters as they are, without a terminating zero, so the result can be compared with
// what tsReadFile fills in.
std::vector<uint8_t> bytesOf(const std::string &s)
{
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Follows links and drops the file type bits. A path that cannot be examined gives 0, which
// matches none of the modes the tests expect, so a missing file fails the comparison.
mode_t modeOf(const std::string &path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Counts the folder's direct entries, hidden ones included, but not what lies in its subfolders.
size_t entriesIn(const std::string &folder)
{
  size_t n = 0;
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(folder)) n++;
  return n;
}
} // namespace

TEST(FileTest, existenceAndTypeFollowLinksButNotDanglingOnes)
{
  TestTempDir dir;
  writeFile(dir / "f", "x");
  std::filesystem::create_directory(dir / "d");
  ::symlink((dir / "d").c_str(), (dir / "linkToDir").c_str());
  ::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());

  // A link is judged by what it leads to, so a dangling one answers exactly as a missing name
  // does.
  struct Case
  {
    const char *name;
    bool exists, folder;
  } cases[] = {
      {"f", true, false},         {"d", true, true},         {"linkToDir", true, true},
      {"dangling", false, false}, {"missing", false, false},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(tsPathExists(dir / c.name), c.exists) << c.name;
    EXPECT_EQ(tsIsFolder(dir / c.name), c.folder) << c.name;
  }
}

TEST(FileTest, sizeAndTimeOfMissingFileAreMinusOneAndZero)
{
  TestTempDir dir;
  writeFile(dir / "five", "12345");
  TsLogCapture log;
  EXPECT_EQ(tsGetFileSize(dir / "five"), 5);
  // Minus one keeps a missing file apart from an empty one, whose size is 0.
  EXPECT_EQ(tsGetFileSize(dir / "missing"), -1);
  EXPECT_EQ(tsGetFileTime(dir / "missing"), 0);
  // Only the size query logs.
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Couldn't get stat for file " + (dir / "missing")});
}

TEST(FileTest, setFileTimeRoundTripsAndRefusesFoldersAndMissingFiles)
{
  TestTempDir dir;
  writeFile(dir / "f", "x");
  const int64_t t = 1234567890;
  ASSERT_TRUE(tsSetFileTime(dir / "f", t));
  EXPECT_EQ(tsGetFileTime(dir / "f"), t);
  // A folder has a modification time too, but this function takes files only.
  EXPECT_FALSE(tsSetFileTime(dir.path(), t));
  EXPECT_FALSE(tsSetFileTime(dir / "missing", t));
}

TEST(FileTest, writeAndReadRoundTripBinaryBytesInBothModes)
{
  TestTempDir dir;
  // Zero bytes would end a C string early, and a text conversion would change the line ending, so
  // either mistake shows up in the comparison.
  const std::vector<uint8_t> data = {0, 1, 2, 0, 255, '\r', '\n', 'x'};
  for (TsWriteMode mode : {TsWriteMode::InPlace, TsWriteMode::Atomic})
  {
    const std::string path = dir / "data.bin";
    // Longer than the new data on purpose: a write in place that did not cut the file would leave
    // the old tail behind the eight new bytes.
    writeFile(path, "old content that is longer than the new one");
    ASSERT_TRUE(tsWriteFile(path, data, mode));
    // Starts with other content to show that a read replaces the vector and does not append to it.
    std::vector<uint8_t> back = {9, 9};
    ASSERT_TRUE(tsReadFile(path, back));
    EXPECT_EQ(back, data);
    // Empty: an empty file, read back as an empty vector.
    ASSERT_TRUE(tsWriteFile(path, {}, mode));
    EXPECT_EQ(tsGetFileSize(path), 0);
    ASSERT_TRUE(tsReadFile(path, back));
    EXPECT_TRUE(back.empty());
  }
  // No temporary files are left behind.
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileTest, textFileIsWrittenUnchanged)
{
  TestTempDir dir;
  // The line ending stays as given, and so do the two UTF-8 bytes of the accented letter.
  ASSERT_TRUE(tsWriteTextFile(dir / "t.txt", "a\r\nb\n\xc3\xa9"));
  EXPECT_EQ(readFile(dir / "t.txt"), "a\r\nb\n\xc3\xa9");
}

TEST(FileTest, readTakesOnlyRegularFilesAndNeverBlocks)
{
  TestTempDir dir;
  writeFile(dir / "real.txt", "content");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int sock = testBoundUnixSocket(dir / "socket");
  ASSERT_GE(sock, 0);
  // /dev/zero never reaches an end, so a reader that followed this link without looking at the
  // type would go on until the time limit.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(::symlink("real.txt", (dir / "link").c_str()), 0);
  struct Case
  {
    const char *name;
    bool read;
  } cases[] = {{"real.txt", true}, {"link", true},    {"missing", false}, {"", false},
               {"fifo", false},    {"socket", false}, {"zero", false}};
  for (const Case &c : cases)
  {
    // The empty name stands for the test folder itself, which must be refused like the other
    // things that are not files.
    const std::string path = *c.name ? dir / c.name : dir.path();
    // In a child with a time limit: a FIFO nobody writes to must not hold the reader.
    const int code = testRunInChild(
        [&]
        {
          std::vector<uint8_t> out = {1};
          const bool read = tsReadFile(path, out);
          // 1 means the read succeeded or failed against expectation, 2 that it succeeded with the
          // wrong bytes.
          return read != c.read ? 1 : read && out != bytesOf("content") ? 2 : 0;
        },
        5000);
    EXPECT_EQ(code, 0) << c.name;
  }
  ::close(sock);
}

TEST(FileTest, writeIntoMissingFolderLogsPathNotFound)
{
  TestTempDir dir;
  const std::string path = dir / "no/such/file";
  for (TsWriteMode mode : {TsWriteMode::InPlace, TsWriteMode::Atomic})
  {
    TsLogCapture log;
    EXPECT_FALSE(tsWriteFile(path, bytesOf("x"), mode));
    // The number is the Windows code for a path whose folder is missing, not errno, which would be
    // 2 (ENOENT). In atomic mode too the line names the target and not a temporary file.
    EXPECT_EQ(log.calls(), std::vector<std::string>{"Couldn't open file " + path + ", error 3"});
  }
}

TEST(FileTest, failedWriteLogsItsErrorAndAnswersFalse)
{
  // /dev/full opens for writing, and every write to it fails with "no space left".
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  TsLogCapture log;
  EXPECT_FALSE(tsWriteFile("/dev/full", bytesOf("does not fit")));
  // 112 is the Windows code for a full disk; errno for the same failure is 28 (ENOSPC) on Linux.
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Couldn't write file /dev/full, error 112"});
}

TEST(FileTest, writesCopiesAndMovesNeverReplaceOrReachADeviceFifoOrFolder)
{
  TestTempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("folder", (dir / "to-folder").c_str()), 0);
  writeFile(dir / "src", "new");
  const std::string d = dir.path();
  // Each entry is one attempt that must answer false. The in-place and atomic writes must also log
  // a line containing the given text; copies and moves are only checked for their answer. In place
  // a link is followed, so that message names both the link and where it leads.
  struct Case
  {
    const char *what;
    std::function<bool()> write;
    std::string logged; // "": no line is asked for
  } cases[] = {
      {"in place through a link to a FIFO", [&] { return tsWriteTextFile(d + "/to-fifo", "new"); },
       "Couldn't write file " + d + "/to-fifo: it leads to " + d + "/fifo, a FIFO, not a regular file"},
      {"in place through a link to a folder", [&] { return tsWriteTextFile(d + "/to-folder", "new"); },
       "Couldn't write file " + d + "/to-folder: it leads to " + d + "/folder, a folder, not a regular file"},
      // Nobody reads the FIFO: the open fails at once instead of waiting for a reader.
      {"in place into a FIFO", [&] { return tsWriteTextFile(d + "/fifo", "new"); },
       "Couldn't open file " + d + "/fifo, error "},
      {"atomically over a FIFO", [&] { return tsWriteTextFile(d + "/fifo", "new", TsWriteMode::Atomic); },
       "Couldn't write file " + d + "/fifo: it is a FIFO, not a regular file"},
      {"atomically over a folder", [&] { return tsWriteTextFile(d + "/folder", "new", TsWriteMode::Atomic); },
       "Couldn't write file " + d + "/folder: it is a folder, not a regular file"},
      {"copied over a FIFO", [&] { return tsCopyFile(d + "/src", d + "/fifo", false); }, ""},
      {"copied from a FIFO", [&] { return tsCopyFile(d + "/fifo", d + "/copy", false); }, ""},
      {"moved over a FIFO", [&] { return tsMoveFile(d + "/src", d + "/fifo", false); }, ""},
      {"moved over a folder", [&] { return tsMoveFile(d + "/src", d + "/folder", false); }, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // In a child with a time limit: a FIFO must never hold the write.
    const int code = testRunInChild(
        [&]
        {
          TsLogCapture log;
          if (c.write()) return 1;
          // 1 means the call claimed success, 2 that it failed without the expected line.
          return c.logged.empty() || log.anyContains(c.logged) ? 0 : 2;
        },
        5000);
    EXPECT_EQ(code, 0);
  }
  // The attempts ran one after another on the same tree, so one look at the end covers them all.
  // lstat examines the entry itself, so a link put in the FIFO's place would be noticed.
  struct stat st;
  EXPECT_TRUE(::lstat((dir / "fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
  EXPECT_EQ(readFile(dir / "src"), "new");
  // The five are the FIFO, the folder, the two links and src; a sixth would be a partial copy or a
  // temporary file.
  EXPECT_EQ(entriesIn(dir.path()), 5u) << "nothing else is left";

  // In place through a link to /dev/zero, in a /dev of a child's own: refused, the device stays.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "to-zero").c_str()), 0);
  // Results 1 to 3 name the step that failed: the write succeeded, the line was missing, or the
  // device was gone. kTestNoPrivateDev is treated apart because then the attempt could not be made
  // at all.
  const int rc = testRunWithPrivateDevZero(
      [&]
      {
        TsLogCapture log;
        if (tsWriteTextFile(d + "/to-zero", "new")) return 1;
        if (!log.contains("Couldn't write file " + d +
                          "/to-zero: it leads to /dev/zero, a device, not a regular file"))
          return 2;
        return testIsCharDevice("/dev/zero") ? 0 : 3;
      });
  if (rc == kTestNoPrivateDev) GTEST_SKIP() << "no mount namespace of our own here to try a device";
  EXPECT_EQ(rc, 0);
}

TEST(FileTest, atomicWriteKeepsModeOfReplacedFile)
{
  TestTempDir dir;
  writeFile(dir / "f", "old");
  ::chmod((dir / "f").c_str(), 0640);
  // The old file is replaced by a new one, so its mode has to be carried over. 0640 is not what
  // the usual umask of 022 gives a new file (0644), which makes a lost mode visible.
  ASSERT_TRUE(tsWriteFile(dir / "f", bytesOf("new"), TsWriteMode::Atomic));
  EXPECT_EQ(modeOf(dir / "f"), 0640u);
  EXPECT_EQ(readFile(dir / "f"), "new");
}

TEST(FileTest, atomicWriteCopyAndMoveReplaceALinkAtTheTargetAndLeaveWhatItNamed)
{
  // A link planted in a folder the program writes into must not carry the write outside it.
  TestTempDir dir;
  writeFile(dir / "outside.cfg", "keep");
  struct stat st;
  // The three rounds are an atomic write, a copy and a move, all expected to leave the same
  // result.
  for (int step = 0; step < 3; step++)
  {
    SCOPED_TRACE(step);
    // Each round needs a new source and a new link, because the write before it has turned
    // link.cfg into a regular file.
    writeFile(dir / "src.cfg", "copied");
    ::unlink((dir / "link.cfg").c_str());
    ASSERT_EQ(::symlink("outside.cfg", (dir / "link.cfg").c_str()), 0);
    const bool done = step == 0   ? tsWriteTextFile(dir / "link.cfg", "copied", TsWriteMode::Atomic)
                      : step == 1 ? tsCopyFile(dir / "src.cfg", dir / "link.cfg", false)
                                  : tsMoveFile(dir / "src.cfg", dir / "link.cfg", false);
    ASSERT_TRUE(done);
    // stat would follow a link that had survived and report the regular file behind it, so the
    // check needs lstat.
    ASSERT_EQ(::lstat((dir / "link.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(dir / "link.cfg"), "copied");
    EXPECT_EQ(readFile(dir / "outside.cfg"), "keep");
  }
}

TEST(FileTest, failedAtomicWriteLeavesOldContent)
{
  TestTempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  writeFile(dir / "keep", "old");
  ::chmod((dir / "keep").c_str(), 0666); // writable in place, but its folder is not
  // The folder's mode 0755 lets another user enter but not create a file, which an atomic write
  // needs. The file itself is open to all, so a fallback to writing in place would succeed and
  // show up as new content.
  const std::string path = dir / "keep";
  const int rc = tstest::runAsNobody(
      [&]
      {
        TsLogCapture log;
        if (tsWriteFile(path, bytesOf("new"), TsWriteMode::Atomic)) return 1;
        if (!log.contains("Couldn't open file " + path + ", error 5")) return 2;
        return readFile(path) == "old" ? 0 : 3;
      });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readFile(path), "old");
}

TEST(FileTest, deleteLogsItsLinePairByErrorCode)
{
  TestTempDir dir;
  std::filesystem::create_directory(dir / "folder");
  // The first two paths fail with the same errno, ENOENT, yet need different texts: in one the
  // file is missing from an existing folder, in the other the folder is missing too. The third
  // shows that even an empty folder is not deleted by the file function.
  struct Case
  {
    std::string path;
    const char *second;
  } cases[] = {
      {dir / "missing.txt", "Error: File not found"},
      {dir / "missingFolder/x.txt", "Error: Path not found"},
      {dir / "folder", "Error: Access denied"},
  };
  for (const Case &c : cases)
  {
    TsLogCapture log;
    EXPECT_FALSE(tsDeleteFile(c.path));
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"Couldn't delete file " + c.path, c.second})) << c.path;
  }
}

TEST(FileTest, deleteOfProtectedFileAsUserIsAccessDenied)
{
  TestTempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  writeFile(dir / "f", "x");
  const std::string path = dir / "f";
  // Deleting needs write permission on the folder, not on the file. With 0755 the other user may
  // enter and see the file but not remove its entry.
  const int rc = tstest::runAsNobody(
      [&]
      {
        TsLogCapture log;
        if (tsDeleteFile(path)) return 1;
        return log.calls() == std::vector<std::string>{"Couldn't delete file " + path, "Error: Access denied"}
                   ? 0
                   : 2;
      });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(exists(path));
}

TEST(FileTest, deleteRemovesLinkNotTarget)
{
  TestTempDir dir;
  writeFile(dir / "target", "x");
  ::symlink((dir / "target").c_str(), (dir / "link").c_str());
  // The link's own entry is removed, and the file it names must outlive it.
  EXPECT_TRUE(tsDeleteFile(dir / "link"));
  EXPECT_FALSE(exists(dir / "link"));
  EXPECT_TRUE(exists(dir / "target"));
}

TEST(FileTest, copyOverwritesAndKeepsModificationTimeAndMode)
{
  TestTempDir dir;
  writeFile(dir / "src", "source bytes");
  ::chmod((dir / "src").c_str(), 0750);
  // A fixed time in the past: a copy that got the current time instead would be noticed.
  ASSERT_TRUE(tsSetFileTime(dir / "src", 1000000000));
  // Longer than the source, so that leftover old bytes would show.
  writeFile(dir / "dst", "old target, longer than the source");
  ASSERT_TRUE(tsCopyFile(dir / "src", dir / "dst", false));
  EXPECT_EQ(readFile(dir / "dst"), "source bytes");
  EXPECT_EQ(tsGetFileTime(dir / "dst"), 1000000000);
  EXPECT_EQ(modeOf(dir / "dst"), 0750u);
  EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(FileTest, namesNearTheLengthLimitCanBeCopiedAndWrittenAtomically)
{
  // The temporary file beside the target must not need a longer name than the target itself: a
  // 255-byte name (the limit), and one of three-byte characters whose cut must not split one.
  TestTempDir dir;
  // 84 characters of three bytes make 252, and "end" brings the name to 255, as long as the first
  // one. A temporary name normally adds ten characters, so here the name must be cut. Cutting just
  // ten bytes would leave 245, which is 81 whole characters and two bytes of the next: exactly the
  // split that must not happen.
  std::string cjk;
  while (cjk.size() + 3 <= 252) cjk += "\xe6\x97\xa5"; // U+65E5, 84 characters
  for (const std::string &name : {std::string(255, 'n'), cjk + "end"})
  {
    const std::string src = dir / "src";
    const std::string dst = dir / name;
    writeFile(src, "payload");
    TsLogCapture log;
    // The target does not exist yet for the copy but does for the write after it, so both a new
    // name and a replaced one are tried.
    ASSERT_TRUE(tsCopyFile(src, dst, false)) << name.size();
    EXPECT_EQ(readFile(dst), "payload");
    ASSERT_TRUE(tsWriteTextFile(dst, "rewritten", TsWriteMode::Atomic));
    EXPECT_EQ(readFile(dst), "rewritten");
    EXPECT_TRUE(log.calls().empty());
    EXPECT_EQ(entriesIn(dir.path()), 2u) << "no temporary file left behind";
    ::unlink(dst.c_str());
  }
}

TEST(FileTest, copyNeedsSourceAndTargetFolder)
{
  TestTempDir dir;
  writeFile(dir / "src", "x");
  // The last argument allows missing target folders to be created; it does not help when the
  // source is missing.
  EXPECT_FALSE(tsCopyFile(dir / "missing", dir / "dst", true));
  EXPECT_FALSE(tsCopyFile(dir / "src", dir / "new/sub/dst", false));
  // Without that permission not even the first folder of the path may appear.
  EXPECT_FALSE(exists(dir / "new"));
  ASSERT_TRUE(tsCopyFile(dir / "src", dir / "new/sub/dst", true));
  EXPECT_EQ(readFile(dir / "new/sub/dst"), "x");
  EXPECT_FALSE(tsCopyFile(dir.path(), dir / "folderCopy", false)) << "folders are not copied";
}

TEST(FileTest, copyToNameWithoutFolderFailsAfterFolderLine)
{
  TestTempDir dir;
  writeFile(dir / "src", "x");
  TsLogCapture log;
  EXPECT_FALSE(tsCopyFile(dir / "src", "bare-name", true));
  // A bare name has no folder part, so the folder to be created has an empty name and the line
  // ends after the space. The copy stops there and does not fall back to the current folder.
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Couldn't create folder "});
  EXPECT_FALSE(exists("bare-name"));
}

TEST(FileTest, moveReplacesTargetAndFailedMoveKeepsIt)
{
  TestTempDir dir;
  writeFile(dir / "src", "new");
  writeFile(dir / "dst", "old");
  ASSERT_TRUE(tsMoveFile(dir / "src", dir / "dst", false));
  EXPECT_EQ(readFile(dir / "dst"), "new");
  EXPECT_FALSE(exists(dir / "src"));

  // The source is gone now: the move fails and the existing target stays as it was.
  EXPECT_FALSE(tsMoveFile(dir / "src", dir / "dst", false));
  EXPECT_EQ(readFile(dir / "dst"), "new");
}

TEST(FileTest, moveCreatesTargetFolderOnlyWhenAsked)
{
  TestTempDir dir;
  writeFile(dir / "src", "x");
  EXPECT_FALSE(tsMoveFile(dir / "src", dir / "a/b/dst", false));
  // A refused move must leave the source where it was, or the data would be lost.
  EXPECT_TRUE(exists(dir / "src"));
  ASSERT_TRUE(tsMoveFile(dir / "src", dir / "a/b/dst", true));
  EXPECT_EQ(readFile(dir / "a/b/dst"), "x");
}

TEST(FileTest, moveAcrossFileSystemsCopiesThenDeletesSource)
{
  TestTempDir shm("/dev/shm");
  TestTempDir dir;
  struct stat a, b;
  ASSERT_EQ(::stat(shm.path().c_str(), &a), 0);
  ASSERT_EQ(::stat(dir.path().c_str(), &b), 0);
  // Between two file systems a rename fails, so the move has to copy and delete. With equal device
  // numbers a plain rename would do, and the test would prove nothing.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm and /tmp are one file system here";

  writeFile(shm / "src", "payload");
  // A rename keeps the time by itself, but a copy has to set it, so the old time must be found on
  // the target.
  ASSERT_TRUE(tsSetFileTime(shm / "src", 1500000000));
  writeFile(dir / "dst", "old");
  ASSERT_TRUE(tsMoveFile(shm / "src", dir / "dst", false));
  EXPECT_EQ(readFile(dir / "dst"), "payload");
  EXPECT_EQ(tsGetFileTime(dir / "dst"), 1500000000);
  EXPECT_FALSE(exists(shm / "src"));
  // Just dst: the copy left no temporary file beside it.
  EXPECT_EQ(entriesIn(dir.path()), 1u);

  // A folder cannot move across file systems.
  std::filesystem::create_directory(shm / "folder");
  EXPECT_FALSE(tsMoveFile(shm / "folder", dir / "folder", false));
  EXPECT_TRUE(exists(shm / "folder"));
}

TEST(FileTest, canWriteFollowsEffectiveUser)
{
  TestTempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  writeFile(dir / "private", "x");
  ::chmod((dir / "private").c_str(), 0644);
  writeFile(dir / "shared", "x");
  ::chmod((dir / "shared").c_str(), 0666);
  EXPECT_TRUE(tsCanWrite(dir / "private"));
  EXPECT_TRUE(tsCanWrite(dir.path()));
  EXPECT_FALSE(tsCanWrite(dir / "missing"));

  // The second user is neither the owner of these files nor of the folder, so what counts is the
  // mode for others: read for private, read and write for shared, no new entries in the folder.
  const std::string priv = dir / "private", shared = dir / "shared", folder = dir.path();
  const int rc = tstest::runAsNobody(
      [&]
      {
        // One bit for each question, so a result of 5 says that the first and the third answer
        // were wrong.
        int bad = 0;
        if (tsCanWrite(priv)) bad |= 1;
        if (!tsCanWrite(shared)) bad |= 2;
        if (tsCanWrite(folder)) bad |= 4;
        return bad;
      });
  EXPECT_EQ(rc, 0);
}

TEST(FileTest, freeSpaceCurrentFolderAndExePath)
{
  TestTempDir dir;
  EXPECT_GT(tsGetFreeSpace(dir.path()), 0u);
  // Failure is reported as 0 and so looks like a full disk to a caller.
  EXPECT_EQ(tsGetFreeSpace(dir / "no/such/folder"), 0u);

  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_EQ(tsGetCurrentFolder(), cwd);

  const std::string exe = tsGetExePath();
  // This is the name the test program is built under; renaming it breaks the expectation.
  EXPECT_EQ(tsPathGetFileName(exe), "test_tessor2_base_files");
  EXPECT_TRUE(tsPathExists(exe));
}

TEST(FileTest, devicePathResolvesLinksAndKeepsMissingTail)
{
  TestTempDir dir;
  std::filesystem::create_directory(dir / "real");
  ::symlink((dir / "real").c_str(), (dir / "alias").c_str());
  // The temporary folder may itself lie behind a link, so the expected paths start from its
  // resolved form.
  char *realDir = ::realpath(dir.path().c_str(), nullptr);
  const std::string base = realDir;
  ::free(realDir);

  EXPECT_EQ(tsGetDevicePath(dir / "alias"), base + "/real");
  // The part that exists is resolved and the missing rest is appended unchanged, so a path can be
  // asked for before it is created.
  EXPECT_EQ(tsGetDevicePath(dir / "alias/not/yet"), base + "/real/not/yet");
  EXPECT_EQ(tsGetDevicePath(dir / "real/../real/x"), base + "/real/x");

  // Both failures answer with an empty text, but the lines differ: the first path is not full,
  // while the second passes as a full path whose device cannot be found.
  TsLogCapture log;
  EXPECT_EQ(tsGetDevicePath("relative/path"), "");
  EXPECT_EQ(tsGetDevicePath("C:/x"), "");
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"Path relative/path isn't full",
                                                   "Couldn't get device name for C:/x, error 2"}));
}

TEST(FileTest, systemPathsKeepTheirBackslashes)
{
  // "Back\\Slash" is one folder; "Back/Slash" beside it another, which nothing here may reach.
  TestTempDir dir;
  std::filesystem::create_directories(dir / "Back/Slash");
  std::filesystem::create_directories(dir / "Back\\Slash/real");
  ::symlink((dir / "Back\\Slash/real").c_str(), (dir / "Back\\Slash/alias").c_str());
  char *realDir = ::realpath(dir.path().c_str(), nullptr);
  const std::string base = realDir;
  ::free(realDir);

  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof(saved)), nullptr);
  // The current folder belongs to the whole process, so the answer is stored and the old folder
  // restored before anything is compared.
  ASSERT_EQ(::chdir((dir / "Back\\Slash").c_str()), 0);
  const std::string current = tsGetCurrentFolder();
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(current, base + "/Back\\Slash");

  EXPECT_EQ(tsGetDevicePath(dir / "Back\\Slash/alias"), base + "/Back\\Slash/real");
  // A backslash in the missing tail is kept as well: not\yet is one name, not two folders.
  EXPECT_EQ(tsGetDevicePath(dir / "Back\\Slash/not\\yet/x"), base + "/Back\\Slash/not\\yet/x");

  // A copy into a missing folder creates the folder of the name the system opens.
  writeFile(dir / "source.txt", "s");
  EXPECT_TRUE(tsCopyFile(dir / "source.txt", dir / "Back\\Slash/new\\sub/copy.txt", true));
  EXPECT_EQ(readFile(dir / "Back\\Slash/new\\sub/copy.txt"), "s");
  // Had the backslash been read as a separator, the copy would have created its folder in here.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "Back/Slash"));
}

TEST(FileTest, tempBesideTakesTargetModeOrUmaskDefault)
{
  TestTempDir dir;
  // The umask can only be read by setting it, so it is set and at once put back; 022 is just a
  // value to pass.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  writeFile(dir / "exe", "x");
  ::chmod((dir / "exe").c_str(), 0750);
  struct Case
  {
    std::string target;
    unsigned mode;
  };
  // An existing target passes on its own mode. For a new one the mask decides: with 022, 0666
  // becomes 0644.
  const Case cases[] = {{dir / "exe", 0750u}, {dir / "new", 0666u & ~unsigned(mask)}};
  for (const Case &c : cases)
  {
    std::string temp;
    // The caller receives an open descriptor and a file on disk, and has to close the one and
    // rename or remove the other.
    const int fd = tsCreateTempBeside(c.target, temp);
    ASSERT_GE(fd, 0) << c.target;
    ::close(fd);
    EXPECT_EQ(temp.rfind(c.target + ".tmp", 0), 0u) << temp;
    // Ten characters more than the target: ".tmp" and six that follow it.
    EXPECT_EQ(temp.size(), c.target.size() + 10);
    EXPECT_EQ(modeOf(temp), c.mode) << c.target;
    ::unlink(temp.c_str());
  }
  std::string temp;
  EXPECT_EQ(tsCreateTempBeside(dir / "missing/f", temp), -1);
  // The reason for the failure must still be in errno when the function returns, so its own
  // cleanup may not overwrite it.
  EXPECT_EQ(errno, ENOENT);
}
