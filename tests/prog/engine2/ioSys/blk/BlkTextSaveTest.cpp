// Writing BLK text: golden files, quoting rules, special parameters, the random round trip and the
// file save that never loses the old file.
#include "blkFullDiskSave.h"
#include "blkTestSupport.h"

#include "engine2/ioSys/blkSaveFile.h"
#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/fileIoSave.h"
#include "support/engineLogCapture.h"
#include "support/privateDev.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

TEST(BlkTextSaveTest, goldenFilesLoadAndSaveByteIdentical)
{
  DataBlockSwitches sw;
  for (const char *name : {"all_types.blk", "quoting.blk"})
  {
    SCOPED_TRACE(name);
    const std::string path = test_file_path(std::string("golden/") + name);
    const std::string golden = read_file(path);
    // An empty file would match the text of an empty tree and prove nothing.
    ASSERT_FALSE(golden.empty());
    DataBlock blk;
    ASSERT_TRUE(blk.load(path.c_str()));
    // Line ends and spacing count too, since the text is compared byte for byte.
    EXPECT_EQ(blk_text(blk), golden);
  }
}

TEST(BlkTextSaveTest, stringQuotingRules)
{
  struct QuoteCase
  {
    const char *value, *written;
  };
  // Double quotes are the default; single quotes are taken when the text holds a double quote but
  // no single one, and with both the double quotes are escaped. A line break calls for triple
  // quotes, with an added line break just inside each end. Those are ''' when the text holds a
  // double quote, unless it also holds ''' itself, as in the last case.
  const QuoteCase cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's \"x\"", "\"it's ~\"x~\"\""},
      {"a~b", "\"a~~b\""},
      {"a\tb", "\"a~tb\""},
      {"a\nb", "\"\"\"\na\nb\n\"\"\""},
      {"a\r\nb", "\"\"\"\na\r\nb\n\"\"\""},
      {"x\n\"y\"", "'''\nx\n\"y\"\n'''"},
      {"''' \"\n", "\"\"\"\n''' \"\n\n\"\"\""},
  };
  DataBlockSwitches sw;
  for (const QuoteCase &c : cases)
  {
    SCOPED_TRACE(c.value);
    DataBlock blk;
    blk.addStr("s", c.value);
    const std::string text = blk_text(blk);
    EXPECT_EQ(text, std::string("s:t=") + c.written + "\r\n");
    DataBlock back;
    ASSERT_TRUE(load_blk(back, text));
    std::string expected = c.value;
    // The loader drops carriage returns inside a multi-line string, so "a\r\nb" is written in full
    // but comes back as "a\nb". The expected value has to lose them too.
    expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
    EXPECT_EQ(back.getStr("s", nullptr), expected);
  }
}

TEST(BlkTextSaveTest, includeAndCommentParamsAreWrittenAsStatements)
{
  DataBlockSwitches sw;
  DataBlock blk;
  // These names do not appear in the text: the writer turns each parameter into the statement it
  // stands for. The space after "//" comes from the value " note", as none is added.
  blk.addStr("@include", "other.blk");
  blk.addStr("@commentCPP", " note");
  DataBlock *b = blk.addNewBlock("b");
  // A C comment gets its marks on lines of their own, indented like the block's other lines.
  b->addStr("@commentC", "block comment");
  b->addInt("x", 1);
  EXPECT_EQ(blk_text(blk), "include \"other.blk\"\r\n"
                           "// note\r\n"
                           "\r\n"
                           "b{\r\n"
                           "  /*\r\n"
                           "  block comment\r\n"
                           "  */\r\n"
                           "  x:i=1\r\n"
                           "}\r\n");
}

TEST(BlkTextSaveTest, indentationOfDeepBlocks)
{
  DataBlockSwitches sw;
  DataBlock blk;
  DataBlock *b = &blk;
  for (int i = 0; i < 6; i++) b = b->addNewBlock("b");
  b->addInt("x", 1);
  const std::string text = blk_text(blk);
  // Six levels at two spaces each make twelve. The CR LF in front is part of the search, so a
  // deeper indent would not match.
  EXPECT_NE(text.find("\r\n            x:i=1\r\n"), std::string::npos) << text;
}

namespace
{
// The set is made of characters with a meaning in BLK text. It has no carriage return, because the
// loader drops that from multi-line strings and the trees would then differ.
std::string random_string(std::mt19937 &rng, bool name)
{
  static const char chars[] = "abcXYZ019_.-~ \t\"'\n/*{}:=;@\xc3\xa9";
  // sizeof counts the closing zero byte, so the last usable index is the size minus 2. The two
  // bytes of the last character are picked separately, so a string may hold just half of it.
  std::uniform_int_distribution<int> len(0, name ? 6 : 12), pick(0, sizeof(chars) - 2);
  std::string s;
  for (int n = len(rng); n > 0; n--) s += chars[pick(rng)];
  // Line breaks are taken out of names but stay in values, where the writer uses triple quotes.
  if (name) s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
  if (name && !s.empty() && s[0] == '@') s[0] = 'a'; // names starting with "@" are directives
  return s;
}

float random_float(std::mt19937 &rng)
{
  // Eighths from -500 to 500 are exact in binary and need at most three decimals, so a float must
  // come back exactly equal.
  return float(std::uniform_int_distribution<int>(-4000, 4000)(rng)) / 8.f;
}

void fill_random(DataBlock &blk, std::mt19937 &rng, int depth)
{
  // The draw starts at 1, so type 0 does not occur. A type without a case of its own below becomes
  // an int64.
  std::uniform_int_distribution<int> count(0, 8), type(1, DataBlock::TYPE_COUNT - 1);
  std::uniform_int_distribution<int32_t> i32(INT32_MIN, INT32_MAX);
  for (int n = count(rng); n > 0; n--)
  {
    std::string name = random_string(rng, true);
    if (name == "@include" || name.rfind("@comment", 0) == 0) name = "x";
    const char *nm = name.c_str();
    switch (type(rng))
    {
    case DataBlock::TYPE_STRING:
      blk.addStr(nm, random_string(rng, false).c_str());
      break;
    case DataBlock::TYPE_INT:
      blk.addInt(nm, i32(rng));
      break;
    case DataBlock::TYPE_REAL:
      blk.addReal(nm, random_float(rng));
      break;
    case DataBlock::TYPE_POINT2:
      // Values in braces are evaluated from left to right, so a seed gives the same point each
      // time.
      blk.addPoint2(nm, Point2{random_float(rng), random_float(rng)});
      break;
    case DataBlock::TYPE_POINT3:
      blk.addPoint3(nm, Point3{random_float(rng), random_float(rng), random_float(rng)});
      break;
    case DataBlock::TYPE_POINT4:
      blk.addPoint4(nm, Point4{random_float(rng), random_float(rng), random_float(rng), random_float(rng)});
      break;
    case DataBlock::TYPE_IPOINT2:
      blk.addIPoint2(nm, IPoint2{i32(rng), i32(rng)});
      break;
    case DataBlock::TYPE_IPOINT3:
      blk.addIPoint3(nm, IPoint3{i32(rng), i32(rng), i32(rng)});
      break;
    case DataBlock::TYPE_BOOL:
      blk.addBool(nm, i32(rng) & 1);
      break;
    case DataBlock::TYPE_E3DCOLOR:
      blk.addE3dcolor(nm, E3DCOLOR{uint32_t(i32(rng))});
      break;
    case DataBlock::TYPE_MATRIX:
    {
      TMatrix m;
      for (auto &row : m.m)
        for (float &f : row) f = random_float(rng);
      blk.addTm(nm, m);
      break;
    }
    default:
      // Both halves go through uint32_t first; otherwise a negative lower half would be
      // sign-extended and overwrite the upper one.
      blk.addInt64(nm, int64_t(uint64_t(uint32_t(i32(rng))) << 32 | uint32_t(i32(rng))));
      break;
    }
  }
  // A count of 0 to 8 divided by 3 gives at most two child blocks, and depth 4 gets none, so a
  // tree has at most five levels counting the root.
  if (depth < 4)
    for (int n = count(rng) / 3; n > 0; n--)
      fill_random(*blk.addNewBlock(random_string(rng, true).c_str()), rng, depth + 1);
}

// The tree as a comparable text that does not come from the writer.
std::string dump(const DataBlock &blk)
{
  std::string out = "{";
  for (int i = 0; i < blk.paramCount(); i++)
  {
    const char *n = blk.getName(blk.getParamNameId(i));
    // The type number is part of the text, so a value that comes back with another type shows up
    // even if it prints the same.
    out += std::string(n ? n : "<none>") + ":" + std::to_string(blk.getParamType(i)) + "=";
    switch (blk.getParamType(i))
    {
    case DataBlock::TYPE_STRING:
      out += blk.getStr(i);
      break;
    case DataBlock::TYPE_INT64:
      out += std::to_string(blk.getInt64(i));
      break;
    case DataBlock::TYPE_MATRIX:
      for (auto &row : blk.getTm(i).m)
        for (float f : row) out += std::to_string(f) + ",";
      break;
    // The remaining types share one path: the value is read through the getters of several types,
    // and each has to answer alike for both trees.
    default:
    {
      const Point4 p = blk.getPoint4(i);
      const IPoint3 ip = blk.getIPoint3(i);
      out += std::to_string(blk.getInt(i)) + "," + std::to_string(blk.getReal(i)) + "," +
             std::to_string(p.x) + "," + std::to_string(blk.getPoint2(i).y) + "," +
             std::to_string(blk.getPoint3(i).z) + "," + std::to_string(ip.z) + "," +
             std::to_string(blk.getIPoint2(i).y) + "," + std::to_string(blk.getBool(i)) + "," +
             std::to_string(blk.getE3dcolor(i).u) + "," + std::to_string(p.w);
    }
    }
    out += ";";
  }
  for (int i = 0; i < blk.blockCount(); i++)
  {
    const char *n = blk.getBlock(i)->getBlockName();
    out += std::string(n ? n : "<none>") + dump(*blk.getBlock(i));
  }
  return out + "}";
}
} // namespace

TEST(BlkTextSaveTest, randomTreesSurviveSaveAndLoad)
{
  DataBlockSwitches sw;
  EngineLogCapture quiet; // random names clash in type now and then; those parameters are skipped
  // The seeds are fixed, so the number in a failure's trace is enough to build the same tree
  // again.
  for (unsigned seed = 1; seed <= 300; seed++)
  {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    DataBlock blk;
    fill_random(blk, rng, 0);
    const std::string text = blk_text(blk);
    DataBlock back;
    ASSERT_TRUE(load_blk(back, text)) << text;
    // Comparing texts would not show a value that the writer loses, since the second save would
    // lose it too. That is why the trees themselves are compared as well.
    ASSERT_EQ(dump(back), dump(blk)) << text;
    ASSERT_EQ(blk_text(back), text);
  }
}

TEST(BlkTextSaveTest, saveToTextFileWritesTheText)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  DataBlock blk;
  blk.addInt("a", 1);
  blk.addNewBlock("b")->addStr("c", "d");
  const std::string path = dir / "out.blk";
  write_file(path, "old content");
  // A mode that a newly made file would not normally get, so the check below shows that the save
  // carries over the old file's mode.
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(blk.saveToTextFile(path.c_str()));
  EXPECT_EQ(read_file(path), blk_text(blk));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // The save does not create missing folders.
  EXPECT_FALSE(blk.saveToTextFile((dir / "missing/out.blk").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(BlkTextSaveTest, saveThroughALinkKeepsTheLink)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  write_file(dir / "real/settings.blk", "a:i=0\r\n");
  // The link's target is relative to the folder of the link, not to the current directory, and the
  // save has to resolve it that way.
  ASSERT_EQ(symlink("real/settings.blk", (dir / "settings.blk").c_str()), 0);
  DataBlock blk;
  blk.addInt("a", 7);
  ASSERT_TRUE(blk.saveToTextFile((dir / "settings.blk").c_str()));
  struct stat st;
  ASSERT_EQ(lstat((dir / "settings.blk").c_str(), &st), 0);
  // Renaming the new file over the link itself would leave a regular file here and the old text in
  // the real one.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir / "real/settings.blk"), "a:i=7\r\n");
  // The temporary file must be gone from the real file's folder too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 1);
}

TEST(BlkTextSaveTest, aSaveThroughALinkToADeviceFifoOrFolderFailsAndLeavesItAsItIs)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  DataBlock blk;
  blk.addInt("a", 7);
  struct Case
  {
    const char *link;
    const char *to;
    const char *kind;
    int error;
  } cases[] = {{"fifo.blk", "fifo", "a FIFO", EINVAL}, {"folder.blk", "folder", "a folder", EISDIR}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.link);
    ASSERT_EQ(symlink(c.to, (dir / c.link).c_str()), 0);
    EngineLogCapture log;
    // Cleared so that a value left by an earlier call cannot pass for the expected one.
    errno = 0;
    // Opening a FIFO for writing blocks while nobody reads from it, so the save has to refuse by
    // the kind of file instead of trying to open it.
    EXPECT_FALSE(blk.saveToTextFile((dir / c.link).c_str()));
    EXPECT_EQ(errno, c.error);
    EXPECT_TRUE(log.contains("[E] cannot save BLK to '" + dir / c.link + "': it leads to " + dir / c.to +
                             ", " + c.kind + ", not a regular file\n"))
        << log.text();
  }
  struct stat st;
  EXPECT_TRUE(lstat((dir / "fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
  // The FIFO, the folder and the two links make four.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4) << "nothing else is left";

  // A settings file linked to /dev/zero, in a /dev of a child's own: the device stays a device.
  const std::string link = dir / "settings.blk";
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  // The child's result tells what went wrong: 1 if the save was not refused with EINVAL, 2 if the
  // link was replaced, 3 if the device is gone or something was left beside it.
  const int rc = testRunWithPrivateDevZero(
      [&]
      {
        if (blk.saveToTextFile(link.c_str()) || errno != EINVAL) return 1;
        struct stat l;
        if (lstat(link.c_str(), &l) != 0 || !S_ISLNK(l.st_mode)) return 2;
        return testIsCharDevice("/dev/zero") &&
                       std::distance(std::filesystem::directory_iterator("/dev"), {}) == 1
                   ? 0
                   : 3;
      });
  if (rc == kTestNoPrivateDev) GTEST_SKIP() << "no mount namespace of our own here to try a device";
  EXPECT_EQ(rc, 0);
}

TEST(BlkTextSaveTest, theTemporaryFileIsNotInheritedByPrograms)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  DataBlock blk;
  // Many parameters make a save take longer, which gives the watcher a better chance to see the
  // file open.
  for (int i = 0; i < 5000; i++) blk.addInt("value", i);
  const std::string path = dir / "big.blk";
  // A watcher thread looks at the process's descriptors while saves run and records the
  // close-on-exec flag of the temporary file whenever it catches it open.
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0}, inheritable{0};
  std::thread watcher(
      [&]
      {
        // Descriptors come and go during the listing. With an error code such a failure is
        // skipped, while an exception leaving the thread would end the process.
        std::error_code ec;
        while (!stop)
          for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
               it.increment(ec))
          {
            // Each entry is a link to the open file, and the entry's name is the descriptor
            // number. The temporary file's path starts with the final path and ".tmp".
            const std::string target = std::filesystem::read_symlink(it->path(), ec).string();
            if (ec || target.rfind(path + ".tmp", 0) != 0) continue;
            const int flags = fcntl(atoi(it->path().filename().c_str()), F_GETFD);
            // The descriptor must still name the temporary file after reading its flags.
            if (flags < 0 || std::filesystem::read_symlink(it->path(), ec).string() != target) continue;
            seen++;
            if (!(flags & FD_CLOEXEC)) inheritable++;
          }
      });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Saves are repeated until the watcher has seen the file once, for five seconds at most.
  while (seen == 0 && std::chrono::steady_clock::now() < deadline)
    ASSERT_TRUE(blk.saveToTextFile(path.c_str()));
  // Has to be set before the join, or the watcher would loop forever.
  stop = true;
  watcher.join();
  // If the file was not seen, nothing has been checked, so the test counts as skipped and not as
  // passed.
  if (seen == 0) GTEST_SKIP() << "the watcher never caught the temporary file open";
  EXPECT_EQ(inheritable, 0);
}

TEST(BlkTextSaveTest, failedSaveKeepsTheOldFile)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  const std::string path = dir / "keep.blk";
  write_file(path, "a:i=1\r\n");
  // Runs in a child process, so whatever the helper changes in its process ends with it. Its
  // return value is the exit status, and 0 is expected.
  EXPECT_EXIT(exit(save_blk_on_full_disk(dir.path(), path)), testing::ExitedWithCode(0), "");
}

// A save that fails names the file it could not write and the system's reason; "no folder to write it
// in" only when the folder is missing.
TEST(BlkTextSaveTest, failedSaveNamesTheFileAndTheSystemsReason)
{
  DataBlockSwitches sw;
  TestTempDir dir;
  std::filesystem::create_directories(dir / "folder");
  DataBlock blk;
  blk.addInt("a", 1);
  struct Case
  {
    // This path is both the one to save to and the one the error has to name, so a report that
    // named the temporary file would fail.
    std::string path;
    std::string reason;
    int err;
  } cases[] = {
      {dir / "missing/out.blk", "no folder to write it in", ENOENT},
      {dir / "file.blk/out.blk", "no folder to write it in", ENOTDIR},
      {dir / "folder", "it is a folder, not a regular file", EISDIR},
      // The folder exists but takes no new file.
      {"/proc/self/out.blk", strerror(ENOENT), ENOENT},
  };
  // Written before the loop because the second case uses this regular file as if it were a folder,
  // which gives ENOTDIR.
  write_file(dir / "file.blk", "a:i=1\r\n");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.path);
    EngineLogCapture log;
    BlkSaveError why;
    errno = 0;
    EXPECT_FALSE(blk_save_text_file(blk, c.path.c_str(), &why));
    EXPECT_EQ(errno, c.err);
    EXPECT_EQ(why.file, c.path);
    EXPECT_EQ(why.reason, c.reason);
    EXPECT_TRUE(log.contains("cannot save BLK to '" + c.path + "': " + c.reason)) << log.text();
  }
  // The failed saves must leave the folder and the file as they were.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_EQ(read_file(dir / "file.blk"), "a:i=1\r\n");

  // A folder the saving user may not write: a child with another user id, since the tests run as root.
  const std::string locked = dir / "locked";
  std::filesystem::create_directories(locked);
  // The other user has to be able to pass through the outer folder, or the refusal would come from
  // there and not from the locked one.
  chmod(dir.path().c_str(), 0755);
  // Mode bits do not stop root, so as root the folder stays 0755 and the child gives up its
  // rights. Any other user is kept out by 0555 itself.
  chmod(locked.c_str(), geteuid() == 0 ? 0755 : 0555);
  // The group is changed before the user, since after giving up root it could no longer be
  // changed. Exit status 10 means the switch failed, 11 that the save succeeded, 12 a wrong file
  // name and 13 a wrong reason.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) exit(10);
        BlkSaveError why;
        const bool saved = blk_save_text_file(blk, (locked + "/out.blk").c_str(), &why);
        exit(saved ? 11 : why.file != locked + "/out.blk" ? 12 : why.reason != strerror(EACCES) ? 13 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(BlkTextSaveTest, streamErrorMakesTheSaveFail)
{
  DataBlockSwitches sw;
  DataBlock blk;
  blk.addInt("a", 1);
  LFileGeneralSaveCB closed(nullptr); // every write throws "file not open"
  // The exception has to end inside the save and come out as false.
  EXPECT_FALSE(blk.saveToTextStream(closed));
}
