// Writing archive entries to disk: content, times, folders, and the installed file kept whole when
// the archive is damaged or the disk refuses the bytes.
#include "tessor2/downloader/tsdZip.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "support/net/TestTempDir.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace
{
const std::string kFixtures = kFilesFixtureDir;
constexpr int64_t kTime = 1600000001;

using tstest::readFile;
using tstest::writeFile;

int64_t mtimeOf(const std::string &path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

// The archives, made once per test program.
const TestTempDir &madeArchives()
{
  static const TestTempDir dir;
  static const bool made = [&]
  {
    EXPECT_EQ(testRunProgram({"/usr/bin/python3", kFixtures + "/make_zips.py", dir.path()}), 0);
    // One made by the zip program too (deflated, no extra attributes).
    writeFile(dir.file("z.txt"), std::string(5000, 'z') + "end");
    EXPECT_EQ(testRunProgram({"sh", "-c", "cd '" + dir.path() + "' && zip -q -X -9 zipped.zip z.txt"}), 0);
    return true;
  }();
  (void)made;
  return dir;
}

// Copies of the fixture archives in a fresh folder, with "out" as the place to unpack to.
class Archives
{
public:
  Archives()
  {
    for (const char *name : {"stored.zip", "deflated.zip", "zipped.zip"})
      EXPECT_TRUE(tsCopyFile(madeArchives().file(name), dir_.file(name), false));
    tsCreateFolderTree(out());
  }
  std::string path(const std::string &name) const { return dir_.file(name); }
  std::string out() const { return dir_.file("out"); }

private:
  TestTempDir dir_;
};

// An open archive and entry, closed at the end.
class Entry
{
public:
  Entry(const std::string &archive, const std::string &name)
  {
    int error = 0;
    zip_ = zip_open(archive.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error);
    EXPECT_NE(zip_, nullptr) << archive << " error " << error;
    if (!zip_) return;
    zip_stat_t st;
    EXPECT_EQ(zip_stat(zip_, name.c_str(), 0, &st), 0) << name;
    size_ = int64_t(st.size);
    file_ = zip_fopen(zip_, name.c_str(), 0);
    EXPECT_NE(file_, nullptr) << name;
  }
  ~Entry()
  {
    if (file_) zip_fclose(file_);
    if (zip_) zip_discard(zip_);
  }
  zip_file_t *file() const { return file_; }
  int64_t size() const { return size_; }

private:
  zip_t *zip_ = nullptr;
  zip_file_t *file_ = nullptr;
  int64_t size_ = 0;
};

// Files left in the folder besides the expected ones (temporary files must not stay).
std::vector<std::string> filesIn(const std::string &folder)
{
  const TsSysPathSet files = tsListFiles(folder, "*.*", true);
  return std::vector<std::string>(files.begin(), files.end());
}
} // namespace

TEST(TsdZipTest, unpacksStoredAndDeflatedEntriesWithTheirTimes)
{
  Archives a;
  for (const char *archive : {"stored.zip", "deflated.zip"})
  {
    SCOPED_TRACE(archive);
    for (const char *name : {"a.txt", "dir/sub/big.bin", "empty.txt"})
    {
      SCOPED_TRACE(name);
      const std::string target = a.out() + "/" + archive + "/" + name;
      Entry entry(a.path(archive), name);
      TsLogCapture log;
      ASSERT_TRUE(tsdUnpackZipEntry(entry.file(), a.out(), target, entry.size(), kTime, false));
      EXPECT_EQ(log.calls(),
                (std::vector<std::string>{
                    "Unpacking " + std::to_string(entry.size()) + " bytes to " + target + ", exe = 0",
                    "Set file " + target + " time " + std::to_string(kTime), "Unpacked " + target}));
      EXPECT_EQ(int64_t(readFile(target).size()), entry.size());
      EXPECT_EQ(mtimeOf(target), kTime);
    }
    EXPECT_EQ(readFile(a.out() + "/" + archive + "/a.txt"), "hello from the archive\n");
  }
  EXPECT_EQ(readFile(a.out() + "/stored.zip/dir/sub/big.bin"),
            readFile(a.out() + "/deflated.zip/dir/sub/big.bin"));

  Entry zipped(a.path("zipped.zip"), "z.txt");
  TsLogCapture log;
  ASSERT_TRUE(tsdUnpackZipEntry(zipped.file(), a.out(), a.out() + "/z.txt", zipped.size(), 0, true));
  EXPECT_EQ(readFile(a.out() + "/z.txt"), std::string(5000, 'z') + "end");
  EXPECT_EQ(log.calls()[0], "Unpacking 5003 bytes to " + a.out() + "/z.txt, exe = 1");
  EXPECT_EQ(log.calls()[1], "File " + a.out() + "/z.txt time is 0, nothing to set");
}

TEST(TsdZipTest, replacesInstalledFileKeepingItsMode)
{
  Archives a;
  const std::string target = a.out() + "/a.txt";
  writeFile(target, "installed");
  ::chmod(target.c_str(), 0750);
  Entry entry(a.path("deflated.zip"), "a.txt");
  ASSERT_TRUE(tsdUnpackZipEntry(entry.file(), a.out(), target, entry.size(), kTime, false));
  EXPECT_EQ(readFile(target), "hello from the archive\n");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(filesIn(a.out()), std::vector<std::string>{target}); // nothing moved aside, no leftovers
}

TEST(TsdZipTest, damagedEntriesLeaveInstalledFileInPlace)
{
  struct Case
  {
    const char *what;
    const char *archive;
    int sizeDelta;
    void (*damage)(const std::string &archive);
  };
  const auto flipMiddle = [](const std::string &path)
  {
    std::string bytes = readFile(path);
    bytes[bytes.size() / 2] ^= 0x55; // inside big.bin's data, the largest part of the archive
    writeFile(path, bytes);
  };
  const Case cases[] = {
      {"stored, flipped byte", "stored.zip", 0, +flipMiddle},
      {"deflated, flipped byte", "deflated.zip", 0, +flipMiddle},
      {"shorter than announced", "stored.zip", +1, nullptr},
      {"longer than announced", "deflated.zip", -1, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Archives a;
    if (c.damage) c.damage(a.path(c.archive));
    const std::string target = a.out() + "/big.bin";
    writeFile(target, "installed");
    Entry entry(a.path(c.archive), "dir/sub/big.bin");
    TsLogCapture log;
    EXPECT_FALSE(tsdUnpackZipEntry(entry.file(), a.out(), target, entry.size() + c.sizeDelta, kTime, false));
    EXPECT_EQ(log.calls().back(), "Couldn't unpack file " + target);
    EXPECT_EQ(readFile(target), "installed");
    EXPECT_EQ(filesIn(a.out()), std::vector<std::string>{target});
  }
}

TEST(TsdZipTest, archiveCutWhileReadingLeavesInstalledFileInPlace)
{
  Archives a;
  const std::string target = a.out() + "/big.bin";
  writeFile(target, "installed");
  Entry entry(a.path("stored.zip"), "dir/sub/big.bin");
  // The archive is cut short after it was opened: reading the entry runs out of bytes.
  ASSERT_EQ(::truncate(a.path("stored.zip").c_str(), 4096), 0);
  TsLogCapture log;
  EXPECT_FALSE(tsdUnpackZipEntry(entry.file(), a.out(), target, entry.size(), kTime, false));
  EXPECT_EQ(log.calls().back(), "Couldn't unpack file " + target);
  EXPECT_EQ(readFile(target), "installed");
  EXPECT_EQ(filesIn(a.out()), std::vector<std::string>{target});
}

namespace
{
// Unpacks big.bin over an installed file while the process may write at most 64 KiB per file (as a
// full disk would refuse the rest); true when the unpack failed cleanly and the old file is whole.
bool failsCleanlyWhenWritesAreRefused(const std::string &archive, const std::string &out)
{
  const std::string target = out + "/big.bin";
  writeFile(target, "installed");
  Entry entry(archive, "dir/sub/big.bin");
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{64 * 1024, 64 * 1024};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  TsLogCapture log;
  const bool unpacked = tsdUnpackZipEntry(entry.file(), out, target, entry.size(), kTime, false);
  return !unpacked && log.calls().back() == "Couldn't save file " + target &&
         readFile(target) == "installed" && filesIn(out) == std::vector<std::string>{target};
}
} // namespace

TEST(TsdZipTest, refusedWritesLeaveInstalledFileInPlace)
{
  Archives a;
  // The file-size limit belongs to the whole process: the check runs in a child, which ends without
  // running static destructors (they would remove the shared fixture folder).
  EXPECT_EXIT(::_exit(failsCleanlyWhenWritesAreRefused(a.path("deflated.zip"), a.out()) ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(TsdZipTest, targetFolderThatCannotBeMadeFails)
{
  Archives a;
  writeFile(a.out() + "/blocker", "a file where a folder should be");
  Entry entry(a.path("stored.zip"), "a.txt");
  TsLogCapture log;
  EXPECT_FALSE(
      tsdUnpackZipEntry(entry.file(), a.out(), a.out() + "/blocker/sub/a.txt", entry.size(), kTime, false));
  EXPECT_EQ(log.calls().back(), "Couldn't create folder " + a.out() + "/blocker");
  EXPECT_EQ(readFile(a.out() + "/blocker"), "a file where a folder should be");
}
