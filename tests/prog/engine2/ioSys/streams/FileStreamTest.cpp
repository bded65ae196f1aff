/*
 * Checks the file-backed save and load streams on real files in a temporary folder, on /dev/full,
 * and on CountingFile, a FILE whose data lives in memory. The LFileGeneral streams work on a
 * handle that the test opens and closes itself, while the FullFile streams open a file by name.
 * The streams keep their position as an int and count it forward as they transfer, so the tests
 * press on two consequences: no byte past INT32_MAX may be reached, and the count must be brought
 * up to date when the handle moves or another file is opened.
 */
#include "engine2/ioSys/fileIoLoad.h"
#include "engine2/ioSys/fileIoSave.h"

#include "streamTestSupport.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A fresh temporary folder per test, removed afterwards.
class FileStreamTest : public ::testing::Test
{
protected:
  std::string path(const char *name) const { return dir.file(name); }
  // Opens (DF_RDWR) a new sparse file 100 bytes longer than the largest stream position; null on failure.
  file_ptr_t openPast2GiB() const
  {
    std::string p = path("big.pak");
    int fd = open(p.c_str(), O_CREAT | O_RDWR, 0644);
    if (fd < 0) return nullptr;
    // The cast comes first so that the sum is made in off_t; INT32_MAX + 100 would overflow an
    // int. ftruncate extends the file without writing data, so it takes almost no disk space.
    const bool sized = ftruncate(fd, (off_t)INT32_MAX + 100) == 0;
    close(fd);
    return sized ? df_open(p.c_str(), DF_RDWR) : nullptr;
  }

  TestTempDir dir;
};

// A run-time file over memory whose seek callback counts how often the C library has to ask for the
// file position (for a disk file each of those is an lseek system call).
struct CountingFile
{
  std::string bytes;
  // Shared by reads, writes and seeks, and kept across open calls, so it must be set back to 0
  // before reading what was written.
  size_t pos = 0;
  int positionQueries = 0;

  // Hands this object to the C library as the cookie, so the object must stay in place until the
  // returned FILE is closed. The caller owns that FILE.
  FILE *open(const char *mode)
  {
    cookie_io_functions_t io = {[](void *c, char *buf, size_t n) -> ssize_t
                                {
                                  CountingFile &f = *static_cast<CountingFile *>(c);
                                  // The inner min keeps the subtraction from wrapping when pos is
                                  // past the end; n then becomes 0, which the C library takes as
                                  // end of file.
                                  n = std::min(n, f.bytes.size() - std::min(f.pos, f.bytes.size()));
                                  memcpy(buf, f.bytes.data() + f.pos, n);
                                  f.pos += n;
                                  return (ssize_t)n;
                                },
                                [](void *c, const char *buf, size_t n) -> ssize_t
                                {
                                  CountingFile &f = *static_cast<CountingFile *>(c);
                                  if (f.bytes.size() < f.pos + n) f.bytes.resize(f.pos + n);
                                  memcpy(f.bytes.data() + f.pos, buf, n);
                                  f.pos += n;
                                  return (ssize_t)n;
                                },
                                [](void *c, off64_t *off, int whence) -> int
                                {
                                  CountingFile &f = *static_cast<CountingFile *>(c);
                                  // Real seeks are counted as well as pure queries, since a query
                                  // arrives here as a seek by 0 from SEEK_CUR.
                                  f.positionQueries++;
                                  const int64_t base =
                                      whence == SEEK_SET
                                          ? 0
                                          : (whence == SEEK_CUR ? (int64_t)f.pos : (int64_t)f.bytes.size());
                                  if (base + *off < 0) return -1;
                                  // The callback must also store the new absolute position back
                                  // through off, because the C library reads it from there.
                                  f.pos = (size_t)(base + *off);
                                  *off = (off64_t)f.pos;
                                  return 0;
                                },
                                [](void *) { return 0; }};
    return fopencookie(this, mode, io);
  }
};
} // namespace

TEST_F(FileStreamTest, saveThenLoadRoundTripWithBlocks)
{
  std::string p = path("round.bin");
  {
    FullFileSaveCB out(p.c_str());
    ASSERT_NE(out.fileHandle, nullptr);
    EXPECT_EQ(out.targetName(), p);
    out.beginTaggedBlock(0x31324B42);
    out.write("payload", 7);
    out.endBlock();
    // The file is 4 length + 4 tag + 7 payload = 15 bytes, so one byte back from the end is 14,
    // the final "d" of the payload.
    out.seekFromEnd(-1);
    EXPECT_EQ(out.tell(), 14);
    out.write("D", 1);
    out.flush();
  }
  FullFileLoadCB in(p.c_str());
  ASSERT_NE(in.fileHandle, nullptr);
  EXPECT_EQ(in.beginTaggedBlock(), 0x31324B42u);
  EXPECT_EQ(in.blockLength(), 11);
  char buf[8] = {};
  in.read(buf, 7);
  EXPECT_STREQ(buf, "payloaD");
  in.endBlock();
  EXPECT_EQ(in.tell(), 15);
  // At the end of the file readSome reports 0, while read below throws for the same state.
  EXPECT_EQ(in.readSome(buf, 8), 0);

  LoadErr e = stream_error<LoadErr>([&] { in.read(buf, 1); });
  EXPECT_STREQ(e.excDesc, "read error");
  EXPECT_EQ(e.position, 15);
  in.seekTo(3);
  EXPECT_EQ(in.readSome(buf, 8), 8);
  e = stream_error<LoadErr>([&] { in.seekBy(-100); });
  EXPECT_STREQ(e.excDesc, "seek error");
}

TEST_F(FileStreamTest, missingFileKeepsTheNameAndThrowsFileNotOpen)
{
  std::string p = path("missing.blk");
  FullFileLoadCB in(p.c_str());
  EXPECT_EQ(in.fileHandle, nullptr);
  EXPECT_EQ(in.targetName(), p);
  char c;
  struct Op
  {
    const char *what;
    std::function<void()> f;
  } ops[] = {{"read", [&] { in.read(&c, 1); }},
             {"tell", [&] { in.tell(); }},
             {"seekTo", [&] { in.seekTo(0); }},
             {"seekBy", [&] { in.seekBy(1); }}};
  for (const Op &op : ops)
  {
    LoadErr e = stream_error<LoadErr>(op.f);
    EXPECT_STREQ(e.excDesc, "file not open") << op.what;
    EXPECT_EQ(e.position, 0) << op.what;
  }
  // The Some variants do not throw without a handle, but they differ: reading gives 0, writing
  // gives -1.
  EXPECT_EQ(in.readSome(&c, 1), 0);

  LFileGeneralSaveCB out(nullptr);
  EXPECT_STREQ(out.targetName(), "");
  EXPECT_EQ(out.writeSome("x", 1), -1);
  SaveErr se = stream_error<SaveErr>([&] { out.write("x", 1); });
  EXPECT_STREQ(se.excDesc, "file not open");
  out.flush();
}

TEST_F(FileStreamTest, saveToAFullDeviceThrowsWriteError)
{
  // A large write fails at once; a small one stays buffered until flush, which must not lose it silently.
  std::vector<char> big(1 << 20, 'x');
  {
    // Linux's /dev/full opens normally and fails writes with a no-space error. The data is 1 MiB,
    // too much for the C library's buffer, so the error surfaces inside write.
    FullFileSaveCB out("/dev/full");
    ASSERT_NE(out.fileHandle, nullptr);
    SaveErr e = stream_error<SaveErr>([&] { out.write(big.data(), (int)big.size()); });
    EXPECT_STREQ(e.excDesc, "write error");
    EXPECT_EQ(e.excCode, TalunException::KIND_SAVE);
  }
  {
    FullFileSaveCB out("/dev/full");
    ASSERT_NE(out.fileHandle, nullptr);
    EXPECT_LT(out.writeSome(big.data(), (int)big.size()), (int)big.size())
        << "a short write reports its count";
  }
  {
    FullFileSaveCB out("/dev/full");
    out.write("tiny", 4);
    SaveErr e = stream_error<SaveErr>([&] { out.flush(); });
    EXPECT_STREQ(e.excDesc, "write error");
  }
}

TEST_F(FileStreamTest, positionsPast2GiBAreRefusedNotWrapped)
{
  file_ptr_t fp = openPast2GiB();
  ASSERT_NE(fp, nullptr);
  {
    LFileGeneralLoadCB in(fp);
    // The file goes on for 100 bytes after INT32_MAX, so failures here come from the position
    // limit and not from the end of the file.
    in.seekTo(INT32_MAX - 2);
    char buf[4];
    in.read(buf, 2);
    EXPECT_EQ(in.tell(), INT32_MAX);
    LoadErr e = stream_error<LoadErr>([&] { in.read(buf, 1); });
    EXPECT_STREQ(e.excDesc, "read error");
    EXPECT_EQ(e.position, INT32_MAX);
    EXPECT_EQ(in.readSome(buf, 4), 0);
    EXPECT_STREQ(stream_error<LoadErr>([&] { in.seekBy(1); }).excDesc, "seek error");

    // Moving the handle directly puts it where an int cannot express the position; tell throws,
    // and the exception reports 0 instead.
    ASSERT_EQ(df_seek_to(fp, (int64_t)INT32_MAX + 10), 0);
    e = stream_error<LoadErr>([&] { in.tell(); });
    EXPECT_STREQ(e.excDesc, "tell returns error");
    EXPECT_EQ(e.position, 0);
  }
  {
    LFileGeneralSaveCB out(fp);
    out.seekTo(INT32_MAX - 4);
    // Four bytes fit below the limit. write is all or nothing and refuses all eight without
    // moving, while writeSome stores the four that fit.
    SaveErr e = stream_error<SaveErr>([&] { out.write("12345678", 8); });
    EXPECT_STREQ(e.excDesc, "write error");
    EXPECT_EQ(e.position, INT32_MAX - 4);
    EXPECT_EQ(out.writeSome("12345678", 8), 4);
    EXPECT_STREQ(stream_error<SaveErr>([&] { out.seekFromEnd(0); }).excDesc, "seek error");
  }
  EXPECT_EQ(df_length(fp), (int64_t)INT32_MAX + 100) << "the refused write left the file as it was";
  df_close(fp);
}

TEST_F(FileStreamTest, transfersDoNotAskTheFileLayerForThePosition)
{
  // Small reads and writes must not cost a position query each: the stream counts its own bytes.
  CountingFile mem;
  FILE *f = mem.open("w");
  ASSERT_NE(f, nullptr);
  {
    LFileGeneralSaveCB out(f);
    for (int i = 0; i < 1000; i++) out.write("0123456789abcdef", 16);
    EXPECT_EQ(out.tell(), 16000);
  }
  // Closing pushes out what the C library still buffers, so the size of bytes is final only after
  // this.
  fclose(f);
  ASSERT_EQ(mem.bytes.size(), 16000u);
  EXPECT_LE(mem.positionQueries, 3) << "position queries for 1000 writes";

  mem.pos = 0;
  mem.positionQueries = 0;
  f = mem.open("r");
  ASSERT_NE(f, nullptr);
  {
    LFileGeneralLoadCB in(f);
    char buf[16];
    for (int i = 0; i < 999; i++) in.read(buf, 16);
    EXPECT_EQ(in.readSome(buf, 16), 16);
    EXPECT_EQ(std::string(buf, 16), "0123456789abcdef");
    EXPECT_EQ(in.readSome(buf, 16), 0);
    EXPECT_EQ(in.tell(), 16000);
  }
  fclose(f);
  EXPECT_LE(mem.positionQueries, 3) << "position queries for 1000 reads";
}

TEST_F(FileStreamTest, countedPositionStopsAtTheLimitAndFollowsAMovedHandle)
{
  // The limit is reached by transfers alone, with no tell() in between.
  file_ptr_t fp = openPast2GiB();
  ASSERT_NE(fp, nullptr);
  char buf[8] = {};
  {
    LFileGeneralLoadCB in(fp);
    in.seekTo(INT32_MAX - 8);
    in.read(buf, 4);
    EXPECT_EQ(in.readSome(buf, 8), 4) << "cut at the limit";
    LoadErr e = stream_error<LoadErr>([&] { in.read(buf, 1); });
    EXPECT_STREQ(e.excDesc, "read error");
    EXPECT_EQ(e.position, INT32_MAX);
    EXPECT_EQ(df_tell(fp), INT32_MAX) << "nothing was read past the limit";

    // The handle is moved behind the stream's back; tell() picks the new position up for the check.
    ASSERT_EQ(df_seek_to(fp, INT32_MAX - 2), 0);
    EXPECT_EQ(in.tell(), INT32_MAX - 2);
    // Only two bytes are left below the limit, so the read of four is refused and the handle stays
    // put.
    e = stream_error<LoadErr>([&] { in.read(buf, 4); });
    EXPECT_STREQ(e.excDesc, "read error");
    EXPECT_EQ(df_tell(fp), INT32_MAX - 2);
  }
  {
    LFileGeneralSaveCB out(fp);
    out.seekTo(INT32_MAX - 8);
    out.write("abcd", 4);
    out.write("efgh", 4);
    SaveErr e = stream_error<SaveErr>([&] { out.write("i", 1); });
    EXPECT_STREQ(e.excDesc, "write error");
    EXPECT_EQ(e.position, INT32_MAX);
    EXPECT_EQ(out.writeSome("i", 1), 0);
    out.flush();
  }
  EXPECT_EQ(df_length(fp), (int64_t)INT32_MAX + 100);
  // The eight bytes just below the limit must be the two accepted writes, in order.
  ASSERT_EQ(df_seek_to(fp, INT32_MAX - 8), 0);
  ASSERT_EQ(df_read(fp, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "abcdefgh");
  df_close(fp);
}

TEST_F(FileStreamTest, reopeningStartsCountingAfresh)
{
  // A stream reopened on another file must not carry the old file's position into its checks.
  std::string a = path("a.bin"), b = path("b.bin");
  {
    FullFileSaveCB out(a.c_str());
    out.write("0123456789", 10);
    // out still has 10 bytes counted from the first file; if open kept that count, tell would give
    // 12 after the next write.
    ASSERT_TRUE(out.open(b.c_str(), DF_WRITE | DF_CREATE));
    out.write("xy", 2);
    EXPECT_EQ(out.tell(), 2);
  }
  FullFileLoadCB in(a.c_str());
  char buf[10];
  in.read(buf, 10);
  ASSERT_TRUE(in.open(b.c_str(), DF_READ));
  in.read(buf, 2);
  EXPECT_EQ(std::string(buf, 2), "xy");
  EXPECT_EQ(in.tell(), 2);
}
