/*
 * Covers opening, reading, writing and closing of real files through the df calls. Names are
 * resolved against the registered base paths inside a temporary folder, and hooks record which
 * paths were opened and which names were reported missing. The recorders write to vectors shared
 * by the tests, which are emptied during setup. Other hooks are installed by the tests that need
 * them and removed by the base fixture.
 */
#include "dfTestFixture.h"

#include "support/engineLogCapture.h"

#include <fcntl.h>
#include <string.h>
#include <vector>

namespace
{
std::vector<std::string> opened_paths;
std::vector<std::string> missing_names;
void record_opened(const char *path, FILE *)
{
  opened_paths.push_back(path);
}
void record_missing(const char *name)
{
  missing_names.push_back(name);
}

class DagFileTest : public DfTest
{
protected:
  // The base setup must run first, because it resets the hooks and would otherwise remove the two
  // recorders.
  void SetUp() override
  {
    DfTest::SetUp();
    opened_paths.clear();
    missing_names.clear();
    df_opened_hook = record_opened;
    df_missing_file_hook = record_missing;
  }
};
} // namespace

TEST_F(DagFileTest, flagsWithoutAModeAreLoggedAndRefused)
{
  put("x.blk", "data");
  register_base_path(dir.c_str());
  // DF_CREATE and DF_IGNORE_MISSING only modify an open and do not count as a mode. A new log
  // capture for each value keeps an earlier message from satisfying the check.
  for (int flags : {0, (int)DF_CREATE, (int)DF_IGNORE_MISSING})
  {
    EngineLogCapture log;
    EXPECT_EQ(df_open("x.blk", flags), nullptr) << flags;
    EXPECT_TRUE(
        log.contains("cannot open 'x.blk', expected DF_READ or DF_WRITE or DF_RDWR or DF_APPEND in flags"))
        << flags;
  }
  // Bad flags are refused without reporting the file as missing, and x.blk exists, so the flags
  // alone cause the failure.
  EXPECT_TRUE(missing_names.empty());
  EXPECT_TRUE(opened_paths.empty());
}

TEST_F(DagFileTest, nullEmptyAndMissingNames)
{
  register_base_path(dir.c_str());
  EXPECT_EQ(df_open(nullptr, DF_READ), nullptr);
  EXPECT_EQ(df_open("", DF_READ), nullptr);
  EXPECT_TRUE(missing_names.empty());

  // Both opens fail, but DF_IGNORE_MISSING suppresses the report, so only the first name is
  // recorded.
  EXPECT_EQ(df_open("nope.txt", DF_READ), nullptr);
  EXPECT_EQ(df_open("nope2.txt", DF_READ | DF_IGNORE_MISSING), nullptr);
  EXPECT_EQ(missing_names, std::vector<std::string>({"nope.txt"}));
}

TEST_F(DagFileTest, basePathsAreTriedInOrder)
{
  put("first/both.txt", "from first");
  put("second/both.txt", "from second");
  put("second/only.txt", "only second");
  register_base_path(at("first/").c_str());
  register_base_path(at("second/").c_str());

  file_ptr_t fp = df_open("both.txt", DF_READ);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(read_all(fp), "from first");
  df_close(fp);

  // The name is simplified to "only.txt" before it is joined. It is absent under first/, so the
  // search moves on to second/, and the opened hook sees only the path that worked.
  fp = df_open(".\\only.txt", DF_READ);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(read_all(fp), "only second");
  df_close(fp);
  EXPECT_EQ(opened_paths, std::vector<std::string>({at("first/both.txt"), at("second/only.txt")}));

  // An absolute name opens as given (simplified), without any base path.
  df_internal::reset_base_paths_for_tests();
  // The folder x does not exist, so the unsimplified path could not be opened. Simplifying turns
  // "first//x/../both.txt" into "first/both.txt".
  fp = df_open((at("first") + "//x/../both.txt").c_str(), DF_READ);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(opened_paths.back(), at("first/both.txt"));
  df_close(fp);
}

TEST_F(DagFileTest, overlongNameIsRefusedNotCut)
{
  // A relative name whose combination with the base path is exactly at the limit, in folders of 200.
  register_base_path(dir.c_str());
  // The loop adds folders of 199 letters and a slash while room for a file name remains. With a
  // limit of, say, 1000 and a dir of 20 characters, the total grows 220, 420, 620, 820 and stops,
  // leaving 180 for the file name. The remainder is at most 201, below the usual 255-byte limit
  // for one path part.
  std::string name;
  while (dir.size() + name.size() + 201 < (size_t)DF_MAX_PATH_LEN) name += std::string(199, 'd') + "/";
  std::string folder = name;
  name += std::string(DF_MAX_PATH_LEN - dir.size() - name.size(), 'f');
  ASSERT_EQ(dir.size() + name.size(), (size_t)DF_MAX_PATH_LEN);
  ASSERT_EQ(std::system(("mkdir -p '" + at(folder) + "'").c_str()), 0);

  file_ptr_t fp = df_open(name.c_str(), DF_WRITE);
  ASSERT_NE(fp, nullptr) << "a name at the limit opens";
  df_write(fp, "keep", 4);
  df_close(fp);

  // One more character: cutting it would overwrite the file above.
  EXPECT_EQ(df_open((name + "X").c_str(), DF_WRITE), nullptr);
  EXPECT_EQ(df_open((name + "X").c_str(), DF_READ), nullptr);
  EXPECT_FALSE(file_exists((name + "X").c_str()));
  EXPECT_FALSE(erase_file((name + "X").c_str()));
  // Opening for writing would have truncated the file, so finding "keep" proves that the longer
  // name never reached it.
  fp = df_open(name.c_str(), DF_READ);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(read_all(fp), "keep");
  df_close(fp);
}

TEST_F(DagFileTest, readWriteSeekAndStatus)
{
  std::string p = at("rw.bin");
  file_ptr_t fp = df_open(p.c_str(), DF_WRITE);
  ASSERT_NE(fp, nullptr);
  // Bit 0 of a handle tells packed files from real ones, so a real file's handle must have it
  // clear.
  EXPECT_EQ(((uintptr_t)fp & 1), 0u);
  EXPECT_TRUE(fcntl(fileno((FILE *)fp), F_GETFD) & FD_CLOEXEC) << "engine files stay out of spawned programs";
  EXPECT_EQ(df_write(fp, "0123456789", 10), 10);
  EXPECT_EQ(df_length(fp), 10) << "buffered bytes count";
  EXPECT_EQ(df_tell(fp), 10);
  EXPECT_EQ(df_flush(fp), 0);
  DfFileStat st;
  ASSERT_EQ(df_fstat(fp, &st), 0);
  EXPECT_EQ(st.size, 10);
  EXPECT_GT(st.mtime, 0);
  EXPECT_EQ(df_close(fp), 0);

  fp = df_open(p.c_str(), DF_READ);
  ASSERT_NE(fp, nullptr);
  char buf[16] = {};
  // The position runs 4, then 7 after three bytes, then 5 after going back two. One before the end
  // is 9, where a request for 16 bytes gets the single last one. From 10, going back 100 would
  // land before the start and fails.
  EXPECT_EQ(df_seek_to(fp, 4), 0);
  EXPECT_EQ(df_read(fp, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(df_seek_rel(fp, -2), 0);
  EXPECT_EQ(df_tell(fp), 5);
  EXPECT_EQ(df_seek_end(fp, -1), 0);
  EXPECT_EQ(df_read(fp, buf, 16), 1) << "a short read at the end returns what was there";
  EXPECT_EQ(df_seek_rel(fp, -100), -1);
  EXPECT_EQ(df_write(fp, "x", 1), 0) << "a read-only file writes nothing";
  EXPECT_EQ(df_read(fp, buf, 0), 0);
  df_close(fp);

  // Appending, and reading with appending.
  fp = df_open(p.c_str(), DF_APPEND);
  EXPECT_EQ(df_write(fp, "AB", 2), 2);
  df_close(fp);
  // With DF_READ added, reading starts at the beginning of the file although writes are appended,
  // so all 12 characters come back.
  fp = df_open(p.c_str(), DF_APPEND | DF_READ);
  EXPECT_EQ(read_all(fp), "0123456789AB");
  df_close(fp);

  // Read-write requires the file unless DF_CREATE is given.
  EXPECT_EQ(df_open(at("new.bin").c_str(), DF_RDWR), nullptr);
  fp = df_open(at("new.bin").c_str(), DF_RDWR | DF_CREATE);
  ASSERT_NE(fp, nullptr);
  df_write(fp, "xyz", 3);
  // The seek is also what stdio requires between a write and a following read on the same stream.
  df_seek_to(fp, 1);
  EXPECT_EQ(read_all(fp), "yz");
  df_close(fp);
}

// A null handle yields -1, which keeps it apart from the 0 returned for an end of file or a write
// to a read-only file.
TEST_F(DagFileTest, nullHandleGivesMinusOne)
{
  char c;
  DfFileStat st;
  EXPECT_EQ(df_close(nullptr), -1);
  EXPECT_EQ(df_read(nullptr, &c, 1), -1);
  EXPECT_EQ(df_write(nullptr, &c, 1), -1);
  EXPECT_EQ(df_seek_to(nullptr, 0), -1);
  EXPECT_EQ(df_seek_rel(nullptr, 0), -1);
  EXPECT_EQ(df_seek_end(nullptr, 0), -1);
  EXPECT_EQ(df_tell(nullptr), -1);
  EXPECT_EQ(df_length(nullptr), -1);
  EXPECT_EQ(df_flush(nullptr), -1);
  EXPECT_EQ(df_fstat(nullptr, &st), -1);
}

TEST_F(DagFileTest, readErrorHookMayRepeatAShortRead)
{
  // Reading a folder fails before its end (EISDIR): the hook is asked with the start position and size.
  static std::vector<std::pair<int64_t, int>> asks;
  asks.clear();
  df_read_error_hook = [](FILE *, int64_t pos, int size)
  {
    asks.push_back({pos, size});
    return asks.size() < 2; // repeat once, then give up
  };
  file_ptr_t fp = df_open(dir.c_str(), DF_READ);
  ASSERT_NE(fp, nullptr);
  char buf[8];
  EXPECT_EQ(df_read(fp, buf, 8), 0);
  // The first call leaves one entry and returns true, so the read is repeated; the second leaves
  // two and returns false. Nothing was read in between, so both ask about position 0 and all 8
  // bytes.
  EXPECT_EQ(asks, (std::vector<std::pair<int64_t, int>>{{0, 8}, {0, 8}}));
  df_close(fp);
}

TEST_F(DagFileTest, mayOpenAndCloseHooks)
{
  put("secret.txt", "s");
  put("plain.txt", "p");
  register_base_path(dir.c_str());
  // A name refused by this hook behaves like an absent file: the open fails, the missing hook
  // hears of it, and file_exists says no, although the file is on disk.
  df_may_open_hook = [](const char *name) { return strstr(name, "secret") == nullptr; };
  EXPECT_EQ(df_open("secret.txt", DF_READ), nullptr);
  EXPECT_EQ(missing_names, std::vector<std::string>({"secret.txt"}));
  EXPECT_FALSE(file_exists("secret.txt"));
  EXPECT_TRUE(file_exists("plain.txt"));

  static FILE *closed;
  closed = nullptr;
  df_close_hook = [](FILE *f) { closed = f; };
  file_ptr_t fp = df_open("plain.txt", DF_READ);
  ASSERT_NE(fp, nullptr);
  df_close(fp);
  // For a real file, the close hook receives the same pointer that df_open returned as the handle.
  EXPECT_EQ((void *)closed, fp);
}
