#include "engine2/ioSys/fileIoLoad.h"
#include "engine2/ioSys/fileIoSave.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A fresh temporary folder per test, removed afterwards.
class FileStreamTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/vn_streams_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string path(const char *name) const { return dir + "/" + name; }

  std::string dir;
};

template <typename E, typename F> E stream_error(F &&f)
{
  try
  {
    f();
  }
  catch (const E &e)
  {
    return e;
  }
  ADD_FAILURE() << "expected exception not thrown";
  return E("none", -1);
}
using LoadErr = IGenLoad::LoadException;
using SaveErr = IGenSave::SaveException;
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
  // A sparse file a little over 2 GiB long.
  std::string p = path("big.pak");
  int fd = open(p.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t)INT32_MAX + 100), 0);
  close(fd);

  file_ptr_t fp = df_open(p.c_str(), DF_RDWR);
  ASSERT_NE(fp, nullptr);
  {
    LFileGeneralLoadCB in(fp);
    in.seekTo(INT32_MAX - 2);
    char buf[4];
    in.read(buf, 2);
    EXPECT_EQ(in.tell(), INT32_MAX);
    LoadErr e = stream_error<LoadErr>([&] { in.read(buf, 1); });
    EXPECT_STREQ(e.excDesc, "read error");
    EXPECT_EQ(e.position, INT32_MAX);
    EXPECT_EQ(in.readSome(buf, 4), 0);
    EXPECT_STREQ(stream_error<LoadErr>([&] { in.seekBy(1); }).excDesc, "seek error");

    ASSERT_EQ(df_seek_to(fp, (int64_t)INT32_MAX + 10), 0);
    e = stream_error<LoadErr>([&] { in.tell(); });
    EXPECT_STREQ(e.excDesc, "tell returns error");
    EXPECT_EQ(e.position, 0);
  }
  {
    LFileGeneralSaveCB out(fp);
    out.seekTo(INT32_MAX - 4);
    SaveErr e = stream_error<SaveErr>([&] { out.write("12345678", 8); });
    EXPECT_STREQ(e.excDesc, "write error");
    EXPECT_EQ(e.position, INT32_MAX - 4);
    EXPECT_EQ(out.writeSome("12345678", 8), 4);
    EXPECT_STREQ(stream_error<SaveErr>([&] { out.seekFromEnd(0); }).excDesc, "seek error");
  }
  EXPECT_EQ(df_length(fp), (int64_t)INT32_MAX + 100) << "the refused write left the file as it was";
  df_close(fp);
}
